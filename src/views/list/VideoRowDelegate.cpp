/*
 * Paints list rows directly from the item that an index carries. sizeHint and paint both go
 * through VideoRowLayout::of with the same style, so the height reserved for a row and what is
 * drawn in it follow one geometry. Painting uses the thumbnail at hand and asks the shared loader
 * for a missing one; when it arrives the viewport repaints and finds it in the loader's cache.
 */
#include "views/list/VideoRowDelegate.h"

#include "library/items/VideoItem.h"
#include "views/list/StageBar.h"
#include "views/list/StagePulse.h"
#include "views/list/ThumbnailLoader.h"
#include "views/list/ThumbnailPainter.h"
#include "views/list/VideoListModel.h"
#include "views/list/VideoRowText.h"
#include "views/player/AudioPlayer.h"
#include "views/player/PlayPauseButton.h"
#include "views/widgets/ViewPalette.h"

#include <QApplication>
#include <QListView>
#include <QPainter>

namespace {

// A borrowed pointer, null when the index carries no item, so callers test it.
VideoItem* itemOf(const QModelIndex& index)
{
    return index.data(static_cast<int>(VideoListRole::item)).value<VideoItem*>();
}

// Names only what has to come from the loader: empty without a thumbnail, or when a generated one
// already has its image in memory.
QUrl thumbnailURL(const VideoItemThumbnail& thumbnail)
{
    switch (thumbnail.kind()) {
    case VideoItemThumbnail::Kind::none:
        break;
    case VideoItemThumbnail::Kind::generated:
        return thumbnail.image().isNull() ? thumbnail.fileURL() : QUrl();
    case VideoItemThumbnail::Kind::remote:
        return thumbnail.url();
    }
    return {};
}

} // namespace

VideoRowDelegate::VideoRowDelegate(QListView& list, AudioPlayer& player, const StagePulse& pulse)
    : QStyledItemDelegate(&list)
    , m_list(list)
    , m_player(player)
    , m_pulse(pulse)
{
}

VideoRowLayout VideoRowDelegate::layout(const QModelIndex& index, const QRect& rect) const
{
    const VideoItem* item = itemOf(index);
    return item ? VideoRowLayout::of(*item, rect, m_style) : VideoRowLayout();
}

void VideoRowDelegate::prepareSizes(const QList<std::shared_ptr<VideoItem>>& items) const
{
    m_style.measureTitles(items);
}

QSize VideoRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // Rows are as wide as the list; the list lays them out again when its width changes.
    const int width = m_list.viewport()->width();
    // The rectangle goes in without a height because the layout works it out: a viewport 320 wide
    // passes 320 by 0 and takes the height from the result.
    return {width, layout(index, QRect(0, 0, width, 0)).height};
}

// Both returns fill Colours by position, so their order has to match. Unselected rows fit accent
// and red to the palette's base colour; without a widget the application's palette is used.
VideoRowDelegate::Colours VideoRowDelegate::colours(const VideoItemStage& stage, bool selected, const QWidget* widget)
{
    const bool failed = stage.isFailed();
    if (selected) {
        return {ViewPalette::onSelection(widget), ViewPalette::secondaryOnSelection(widget),
                failed ? ViewPalette::lightRed() : ViewPalette::onSelection(widget),
                ViewPalette::quaternaryOnSelection(widget), ViewPalette::onSelection(widget)};
    }
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    const QColor accent = ViewPalette::accentOn(palette, palette.color(QPalette::Base));
    return {palette.color(QPalette::WindowText), ViewPalette::secondary(widget),
            failed ? ViewPalette::redOn(palette, palette.color(QPalette::Base)) : accent, ViewPalette::quaternary(widget), accent};
}

double VideoRowDelegate::opacity(const VideoItemStage& stage)
{
    return stage.kind() == VideoItemStage::Kind::fileMissing ? 0.55 : 1.0;
}

// Looks in memory, then in the loader's cache, and starts no load. A null image means neither has
// it.
QImage VideoRowDelegate::thumbnailImage(const VideoItem& item)
{
    const VideoItemThumbnail& thumbnail = item.thumbnail();
    if (thumbnail.kind() == VideoItemThumbnail::Kind::generated && !thumbnail.image().isNull())
        return thumbnail.image();
    const QUrl url = thumbnailURL(thumbnail);
    return url.isEmpty() ? QImage() : ThumbnailLoader::shared().cached(url).value_or(QImage());
}

void VideoRowDelegate::requestThumbnail(const VideoItem& item) const
{
    const QUrl url = thumbnailURL(item.thumbnail());
    // Paint comes here on each repaint, so the set keeps a URL from being requested again while
    // its load is still running.
    if (url.isEmpty() || m_requested.contains(url) || ThumbnailLoader::shared().cached(url))
        return;
    m_requested.insert(url);
    QWidget* viewport = m_list.viewport();
    // Repaints the whole viewport, since the row may have moved by the time the image arrives.
    ThumbnailLoader::shared().load(url, viewport, [viewport](const QImage&) { viewport->update(); });
}

void VideoRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    m_list.style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, &m_list);

    const VideoItem* item = itemOf(index);
    if (!item)
        return;
    const VideoRowLayout row = VideoRowLayout::of(*item, option.rect, m_style);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const Colours colours = VideoRowDelegate::colours(item->stage(), selected, &m_list);
    painter->save();
    // Set after the background is drawn, so a missing file fades the row's content but not its
    // selection.
    painter->setOpacity(opacity(item->stage()));

    requestThumbnail(*item);
    ThumbnailPainter::paint(*painter, row.thumbnail,
                            {thumbnailImage(*item), item->mediaKind(), VideoRowText::duration(*item),
                             VideoRowText::extension(*item)});
    // The face appears on the player's current item if it has audio. The row recorded as under the
    // button is left out, so the face is not drawn beneath it.
    if (index != m_rowUnderButton && m_player.currentItemID() == item->id() && m_player.audioURL(*item))
        PlayPauseButton::paintFace(*painter, row.playButton, m_player.isPlaying());
    paintTexts(*painter, *item, row, colours);
    if (!row.stageBar.isEmpty())
        StageBar::paint(*painter, row.stageBar, item->stage(), {colours.track, colours.fill}, m_pulse.opacity());
    if (!row.star.isEmpty())
        painter->drawPixmap(row.star.topLeft(), m_style.star);
    painter->restore();
}

void VideoRowDelegate::paintTexts(QPainter& painter, const VideoItem& item, const VideoRowLayout& row,
                                  const Colours& colours) const
{
    painter.setFont(m_style.titleFont);
    painter.setPen(colours.title);
    // Title lines are drawn one by one, split by the layout's own width and line count: with a top
    // of 8 and a line height of 20, the second line starts at 28.
    QRect line(row.title.topLeft(), QSize(row.title.width(), m_style.titleLineHeight));
    for (const QString& text : VideoRowLayout::titleLines(item.title(), m_style.titleFont, row.title.width(),
                                                          row.titleLineCount)) {
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
        line.translate(0, m_style.titleLineHeight);
    }

    // Fits the text with the painter's current font, so the font has to be set before each group
    // of calls.
    auto drawOneLine = [&](const QRect& rect, const QString& text, Qt::Alignment alignment) {
        painter.drawText(rect, static_cast<int>(alignment | Qt::AlignTop),
                         VideoRowStyle::fitted(QFontMetricsF(painter.font()), text, rect.width()));
    };
    painter.setFont(m_style.captionFont);
    painter.setPen(colours.secondary);
    drawOneLine(row.kind, item.source().kindLabel(), Qt::AlignLeft);
    drawOneLine(row.date, VideoRowText::date(item), Qt::AlignRight);
    if (!row.missingNote.isEmpty())
        drawOneLine(row.missingNote, VideoRowText::missingNote(), Qt::AlignLeft);
    if (row.statusText) {
        painter.setFont(m_style.statusFont);
        painter.setPen(colours.status);
        // A wrapping status fills the rectangle the layout gave it; otherwise the text is fitted
        // to one line.
        if (row.statusWraps)
            painter.drawText(row.status, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *row.statusText);
        else
            drawOneLine(row.status, *row.statusText, Qt::AlignLeft);
    }
}
