#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QList>

#include <memory>

class VideoItem;

/// The fonts of an item row and what is measured of them once: line heights,
/// the width the date column keeps for any date, and each item's title width
/// on one line (a title is measured once, not at every layout of the list).
/// Whether a line fits is decided by one measure: lineWidth() rounds a text's
/// fractional advance up, and fitted() cuts by that same fractional advance,
/// so a text given the width lineWidth() answers is drawn whole.
class VideoRowStyle
{
public:
    VideoRowStyle();

    QFont titleFont;
    QFont captionFont;
    QFont statusFont;
    /// From one title line to the next, tall enough for the font's glyphs.
    int titleLineHeight = 0;
    int captionHeight = 0;
    int statusHeight = 0;
    /// Wide enough for "Now", a time of day and every month's day.
    int dateColumnWidth = 0;
    QPixmap star;

    /// The whole pixels a line of `text` needs to be drawn uncut.
    static int lineWidth(const QFontMetricsF& metrics, const QString& text);
    /// `text` on one line of `width`: whole, or cut at its end with "…".
    static QString fitted(const QFontMetricsF& metrics, const QString& text, int width);

    /// The width `item`'s title takes on one line.
    int titleWidth(const VideoItem& item) const;
    /// Measures the titles of `items` not measured yet, many at once on the
    /// thread pool, so that laying out a long list finds every width known.
    void measureTitles(const QList<std::shared_ptr<VideoItem>>& items) const;
    /// The height of `status` wrapped at `width`.
    int wrappedStatusHeight(const QString& status, int width) const;

private:
    struct MeasuredTitle {
        QString title;
        int width = 0;
    };
    // By item, not by title: a layout of thousands of rows looks each one up,
    // and a pointer is hashed far quicker than a title. Only ever a key.
    mutable QHash<const VideoItem*, MeasuredTitle> m_titleWidths;
};
