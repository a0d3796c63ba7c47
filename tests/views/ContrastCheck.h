#pragma once

// How well marks drawn in a widget stand out from the background behind them,
// as the contrast ratio of the web's accessibility guidelines (1 = invisible,
// 21 = black on white).

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace ContrastCheck {

inline double luminance(const QColor& colour)
{
    auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

inline double ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The colour at a logical point of an image grabbed from a widget.
inline QColor colourAt(const QImage& image, const QPoint& logical)
{
    return image.pixelColor((QPointF(logical) * image.devicePixelRatio()).toPoint());
}

/// The strongest contrast against `background` of any pixel inside `area` (logical pixels).
inline double strongest(const QImage& image, const QRect& area, const QColor& background)
{
    double best = 1.0;
    const QRect bounds = area.intersected(QRect(QPoint(), (QSizeF(image.size()) / image.devicePixelRatio()).toSize()));
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        for (int x = bounds.left(); x <= bounds.right(); ++x)
            best = std::max(best, ratio(colourAt(image, {x, y}), background));
    }
    return best;
}

} // namespace ContrastCheck
