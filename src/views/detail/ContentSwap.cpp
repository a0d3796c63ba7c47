/*
 * Swaps the view a layout shows, hiding the old one at once so the two never share the space.
 */
#include "views/detail/ContentSwap.h"

#include <QLayout>
#include <QWidget>

namespace ContentSwap {

void replace(QLayout& layout, QWidget*& current, QWidget* replacement)
{
    if (current) {
        current->hide();
        current->deleteLater();
    }
    current = replacement;
    layout.addWidget(current);
    current->show();
}

} // namespace ContentSwap
