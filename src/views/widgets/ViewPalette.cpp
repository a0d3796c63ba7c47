/*
 * Reads colours from a palette at the moment of the call and adapts them to what they are drawn
 * on. The accent, red and orange text colours all end in readableOn(), which blends with mixed()
 * and measures with contrast() until accentContrast is met. The fainter levels are a palette
 * colour with a lower alpha. The results are plain values, so a caller has to ask again after the
 * palette changes.
 */
#include "views/widgets/ViewPalette.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ViewPalette {

QColor accent(const QWidget* widget)
{
    return widget->palette().color(QPalette::Highlight);
}

namespace {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white: each sRGB channel is
// made linear, then weighted. Alpha is ignored.
double luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// A share of 0 gives `from`, 1 gives `to`. Alpha is not carried over, so the result is opaque.
QColor mixed(const QColor& from, const QColor& to, double share)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * share),
                            float(from.greenF() + (to.greenF() - from.greenF()) * share),
                            float(from.blueF() + (to.blueF() - from.blueF()) * share));
}

} // namespace

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter. White and
    // black give 1.05 / 0.05 = 21, two equal colours 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& top, const QColor& below)
{
    // The alpha of `top` is its share: black at alpha 0.25 over white leaves each channel at 0.75.
    return mixed(below, QColor::fromRgbF(top.redF(), top.greenF(), top.blueF()), top.alphaF());
}

QColor accentOn(const QPalette& palette, const QColor& background)
{
    return readableOn(palette.color(QPalette::Highlight), palette, background);
}

QColor readableOn(const QColor& accent, const QPalette& palette, const QColor& background)
{
    // Toward whichever text colour of the palette reads on this background.
    const QColor windowText = palette.color(QPalette::WindowText);
    const QColor text = palette.color(QPalette::Text);
    const QColor toward = contrast(windowText, background) >= contrast(text, background) ? windowText : text;
    constexpr int steps = 20;
    // Tries shares of 0, 0.05, 0.10 up to 1. Step 0 is the accent itself, so one that already
    // reads well is not shifted, and the first hit is the smallest shift among those tried.
    for (int step = 0; step <= steps; ++step) {
        const QColor candidate = mixed(accent, toward, double(step) / steps);
        if (contrast(candidate, background) >= accentContrast)
            return candidate;
    }
    // Even the text colour stays under accentContrast here, as can happen on a mid-grey
    // background; it is the end point of the blend.
    return toward;
}

QColor accentOn(const QWidget* widget)
{
    const QPalette palette = widget->palette();
    return accentOn(palette, palette.color(widget->backgroundRole()));
}

QColor orangeOn(const QWidget* widget)
{
    const QPalette palette = widget->palette();
    return readableOn(orange(), palette, palette.color(widget->backgroundRole()));
}

QColor redOn(const QPalette& palette, const QColor& background)
{
    return readableOn(red(), palette, background);
}

QColor redOn(const QWidget* widget)
{
    const QPalette palette = widget->palette();
    return redOn(palette, palette.color(widget->backgroundRole()));
}

QColor secondary(const QWidget* widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    // The colour stays translucent, and contrast() ignores alpha: lay it on its background with
    // over() before measuring it.
    colour.setAlphaF(0.55f);
    return colour;
}

QColor quaternary(const QWidget* widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.14f);
    return colour;
}

QColor onSelection(const QWidget* widget)
{
    return widget->palette().color(QPalette::HighlightedText);
}

QColor secondaryOnSelection(const QWidget* widget)
{
    QColor colour = onSelection(widget);
    colour.setAlphaF(0.8f);
    return colour;
}

QColor quaternaryOnSelection(const QWidget* widget)
{
    QColor colour = onSelection(widget);
    colour.setAlphaF(0.35f);
    return colour;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    // Without a colour group, setColor() sets the active, inactive and disabled groups alike, so a
    // disabled widget keeps this colour too.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace ViewPalette
