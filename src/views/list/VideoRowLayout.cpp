/*
 * Computes the rectangles of an item row and the row's height in one pass, and splits a title into
 * its drawn lines. The text column is stacked downwards with a running y, while the date column
 * tracks its own bottom, and the tallest column decides the height. Texts are measured by the
 * VideoRowStyle passed in, so a layout holds only for that style's fonts.
 */
#include "views/list/VideoRowLayout.h"

#include "library/items/VideoItem.h"
#include "views/list/StageBar.h"
#include "views/list/ThumbnailPainter.h"
#include "views/list/VideoRowStyle.h"
#include "views/list/VideoRowText.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

VideoRowLayout VideoRowLayout::of(const VideoItem& item, const QRect& row, const VideoRowStyle& style)
{
    VideoRowLayout layout;
    const QRect inner = row.marginsRemoved(margins);
    layout.thumbnail = QRect(inner.topLeft(), ThumbnailPainter::frameSize);
    layout.playButton = QRect(QPoint(), playButtonSize);
    layout.playButton.moveCenter(layout.thumbnail.center());

    // QRect::right() is the last pixel inside, hence the + 1. With inner from 8 to 391, a date
    // column of 60 starts at 332; if textLeft is 114, the text gets 332 - 10 - 14 - 114 = 194. The
    // floor of 1 keeps a narrow row from yielding a zero or negative width.
    const int dateLeft = inner.right() + 1 - style.dateColumnWidth;
    const int textLeft = layout.thumbnail.right() + 1 + columnSpacing;
    const int textWidth = qMax(1, dateLeft - columnSpacing - dateGap - textLeft);
    layout.date = QRect(dateLeft, inner.top(), style.dateColumnWidth, style.captionHeight);
    int datesBottom = layout.date.bottom() + 1;
    if (item.isStarred()) {
        const QSize star = style.star.deviceIndependentSize().toSize();
        layout.star = QRect(QPoint(inner.right() + 1 - star.width(), datesBottom + 4), star);
        datesBottom = layout.star.bottom() + 1;
    }

    int y = inner.top();
    layout.titleLineCount = style.titleWidth(item) <= textWidth ? 1 : maxTitleLines;
    layout.title = QRect(textLeft, y, textWidth, layout.titleLineCount * style.titleLineHeight);
    y += layout.title.height() + lineSpacing;
    layout.kind = QRect(textLeft, y, textWidth, style.captionHeight);
    y += layout.kind.height() + lineSpacing;
    const VideoItemStage& stage = item.stage();
    if (stage.kind() == VideoItemStage::Kind::fileMissing) {
        layout.missingNote = QRect(textLeft, y + 3, textWidth, style.captionHeight);
        y = layout.missingNote.bottom() + 1 + lineSpacing;
    } else {
        y += lineSpacing;
        layout.stageBar = QRect(textLeft, y, StageBar::width, StageBar::height);
        y += StageBar::height;
        layout.statusText = VideoRowText::status(stage);
        layout.statusWraps = !stage.isFailed();
        if (layout.statusText) {
            const int height = layout.statusWraps ? style.wrappedStatusHeight(*layout.statusText, textWidth)
                                                  : style.statusHeight;
            layout.status = QRect(textLeft, y + lineSpacing + statusPadding, textWidth, height);
            y = layout.status.bottom() + 1;
        }
    }
    // y and datesBottom are positions in the list, so inner.top() is taken off to make them
    // heights.
    const int contentHeight = std::max({ThumbnailPainter::frameSize.height(), y - inner.top(), datesBottom - inner.top()});
    layout.height = contentHeight + margins.top() + margins.bottom();
    return layout;
}

QStringList VideoRowLayout::titleLines(const QString& title, const QFont& font, int width, int lines)
{
    if (lines <= 1)
        return {VideoRowStyle::fitted(QFontMetricsF(font), title.trimmed(), width)};
    // Only the first line is laid out here; the rest recurses with one line fewer, down to the
    // elided last one. A title that fits on the first line still yields one entry per requested
    // line, the later ones empty.
    QTextLayout text(title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(option);
    text.beginLayout();
    QTextLine first = text.createLine();
    first.setLineWidth(qMax(1, width));
    text.endLayout();
    const QString rest = title.mid(first.textLength());
    QStringList shown{title.left(first.textLength()).trimmed()};
    shown += titleLines(rest, font, width, lines - 1);
    return shown;
}
