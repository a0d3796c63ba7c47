#pragma once

#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class QFont;
class VideoItem;
class VideoRowStyle;

/// Where each part of an item row goes: the thumbnail (with the play button
/// over it), the title on one or two lines, the kind of source, the stage bar
/// with its status line or the note that the file has gone, the date and the
/// star. Painting and sizing the row both read it, so they always agree.
struct VideoRowLayout {
    /// Around the row's content, inside the rectangle the list gives it.
    static constexpr QMargins margins{8, 4, 8, 4};
    static constexpr int columnSpacing = 10;
    /// Between the text column and the date column, besides the spacing.
    static constexpr int dateGap = 14;
    static constexpr int lineSpacing = 3;
    /// Above the status line, besides the line spacing.
    static constexpr int statusPadding = 1;
    static constexpr int maxTitleLines = 2;
    static constexpr QSize playButtonSize{26, 26};

    /// The layout of `item`'s row in `row`; only its width and position matter.
    static VideoRowLayout of(const VideoItem& item, const QRect& row, const VideoRowStyle& style);
    /// The title as drawn on `lines` lines of `width`, the last one cut with
    /// an ellipsis when the title does not fit.
    static QStringList titleLines(const QString& title, const QFont& font, int width, int lines);

    QRect thumbnail;
    QRect playButton;
    QRect title;
    int titleLineCount = 1;
    QRect kind;
    /// Empty unless the local file has gone; then there is no stage bar.
    QRect missingNote;
    QRect stageBar;
    std::optional<QString> statusText;
    /// A failure stays on one line; progress and details wrap.
    bool statusWraps = true;
    QRect status;
    QRect date;
    /// Empty unless the item is starred.
    QRect star;
    /// The row's whole height, margins included.
    int height = 0;
};
