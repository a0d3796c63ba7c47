/*
 * Ties a window to its owner at the windowing-system level and centres it by position. setOwner
 * must come first, since centreOverOwner finds the owner through the transient parent.
 */
#include "views/widgets/SecondaryWindow.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

void SecondaryWindow::setOwner(QWidget& window, QWidget& owner)
{
    // Asking for winId creates the native window; before that windowHandle() may be null.
    window.winId();
    owner.window()->winId();
    window.windowHandle()->setTransientParent(owner.window()->windowHandle());
}

void SecondaryWindow::centreOverOwner(QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    const QWindow* owner = handle ? handle->transientParent() : nullptr;
    if (!owner || !owner->isVisible())
        return;
    const QRect over = owner->frameGeometry();
    // Before its first showing a window has no frame yet: its size is all there is.
    const QSize size = window.frameGeometry().size().expandedTo(window.size());
    QPoint topLeft = over.center() - QPoint(size.width() / 2, size.height() / 2);
    if (const QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        // std::clamp needs ordered bounds, so a window wider than the screen starts at its left
        // edge. For a screen from 0, 1920 wide, and a window of 600, the largest left is 1320.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    window.move(topLeft);
}
