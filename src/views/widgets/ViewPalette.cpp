#include "views/widgets/ViewPalette.h"

#include <QPalette>
#include <QWidget>

namespace ViewPalette {

QColor accent(const QWidget* widget)
{
    return widget->palette().color(QPalette::Highlight);
}

QColor secondary(const QWidget* widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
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
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace ViewPalette
