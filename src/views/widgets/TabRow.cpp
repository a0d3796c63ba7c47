/*
 * Calls the accessibility installer and leaves layout to whoever fills it.
 */
#include "views/widgets/TabRow.h"

#include "views/widgets/WindowAccessibility.h"

TabRow::TabRow(QWidget* parent)
    : QWidget(parent)
{
    WindowAccessibility::install();
}
