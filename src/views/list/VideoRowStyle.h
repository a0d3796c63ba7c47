#pragma once

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QString>

/// The fonts of an item row and what is measured of them once: line heights,
/// the width the date column keeps for any date, and each title's width on
/// one line (a title is measured once, not at every layout of the list).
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

    /// The width `title` takes on one line.
    int titleWidth(const QString& title) const;
    /// The height of `status` wrapped at `width`.
    int wrappedStatusHeight(const QString& status, int width) const;

private:
    mutable QHash<QString, int> m_titleWidths;
};
