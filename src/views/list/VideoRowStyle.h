#pragma once

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <QList>

#include <memory>

class VideoItem;

/// The fonts of an item row and what is measured of them once: line heights,
/// the width the date column keeps for any date, and each item's title width
/// on one line (a title is measured once, not at every layout of the list).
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
