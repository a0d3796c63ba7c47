/*
 * Sets up a flat, checkable text button, with the accessibility installer called at each
 * construction.
 */
#include "views/widgets/TabButton.h"

#include "views/widgets/WindowAccessibility.h"

TabButton::TabButton(const QString& text, QWidget* parent)
    : QToolButton(parent)
{
    WindowAccessibility::install();
    setText(text);
    setCheckable(true);
    setAutoRaise(true);
}
