/*
 * Wraps a content widget in a popup window placed relative to an anchor. The caller constructs it,
 * then calls present, which sizes, positions and shows it. Each way of closing ends in hideEvent,
 * which is why the closed signal is sent from there.
 */
#include "views/widgets/Popover.h"

#include "views/widgets/WindowAccessibility.h"
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

Popover::Popover(QWidget* anchor, QWidget* content)
    : QFrame(anchor ? anchor->window() : nullptr, Qt::Popup)
    , m_anchor(anchor)
    , m_content(content)
{
    setObjectName(QStringLiteral("popover"));
    WindowAccessibility::install();
    // Closing deletes the popover, so whoever holds on to it needs a guarded pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

void Popover::present()
{
    // The size must be settled first, because the centring below uses width().
    adjustSize();
    QPoint position;
    if (m_anchor) {
        const QPoint bottom = m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, m_anchor->height()));
        position = QPoint(bottom.x() - width() / 2, bottom.y() + 4);
        // Centred under the anchor where that fits, else shifted to stay
        // inside the anchor's window and then inside its screen.
        position.setX(keptInside(position.x(), width(), m_anchor->window()->frameGeometry()));
        if (const QScreen* screen = m_anchor->screen()) {
            const QRect area = screen->availableGeometry();
            position.setX(keptInside(position.x(), width(), area));
            // The inner qMax keeps the upper bound from falling below the top when the popover is
            // taller than the screen; it then starts at the top.
            position.setY(qBound(area.top(), position.y(), qMax(area.top(), area.bottom() - height())));
        }
    }
    move(position);
    show();
}

int Popover::keptInside(int left, int width, const QRect& area)
{
    if (width > area.width())
        return left;
    // QRect::right() is left + width - 1, hence the + 1: for an area from 0, 100 wide, and a width
    // of 30, the largest left is 70.
    return qBound(area.left(), left, area.right() + 1 - width);
}

void Popover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
}
