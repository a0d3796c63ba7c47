/*
 * Supplies accessible interfaces for main windows, popovers, tab rows and tab buttons through a
 * factory that Qt calls when an object is first asked for one. A main window appends its open
 * popovers to its own children, and each popover names that window as its parent, so the tree can
 * be walked both ways. A tab row changes only its role, while a tab also reports its selection and
 * takes a press. The popover list is not stored but read from the window's children on each call.
 */
#include "views/widgets/WindowAccessibility.h"

#include "views/widgets/Popover.h"
#include "views/widgets/TabButton.h"
#include "views/widgets/TabRow.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QMainWindow>
#include <QSet>

namespace {

// Looks at direct children only, so a popover is listed by the one window it hangs from.
// childCount(), child() and indexOfChild() all number popovers by this list and must keep sharing
// it.
QList<Popover*> openPopovers(const QWidget* window)
{
    QList<Popover*> open;
    for (Popover* popover : window->findChildren<Popover*>(Qt::FindDirectChildrenOnly)) {
        if (popover->isVisible())
            open.append(popover);
    }
    return open;
}

/// A main window whose children include its open popovers, after its own.
class WindowWithPopovers : public QAccessibleWidget
{
public:
    explicit WindowWithPopovers(QWidget* window)
        : QAccessibleWidget(window, QAccessible::Window)
    {
    }
    int childCount() const override { return QAccessibleWidget::childCount() + int(openPopovers(widget()).size()); }
    QAccessibleInterface* child(int index) const override
    {
        // Popovers are numbered after the window's own children: with 5 of its own and 2 open
        // popovers, index 6 is the second popover and index 7 gives null.
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        const QList<Popover*> open = openPopovers(widget());
        return index - own < open.size() ? QAccessible::queryAccessibleInterface(open.at(index - own)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (auto* popover = child ? qobject_cast<Popover*>(child->object()) : nullptr) {
            // The inverse of child(). A popover that is closed or hangs from another window is not
            // in the list and gives -1; a null child or another kind of object goes to the base
            // class.
            const qsizetype at = openPopovers(widget()).indexOf(popover);
            return at < 0 ? -1 : QAccessibleWidget::childCount() + int(at);
        }
        return QAccessibleWidget::indexOfChild(child);
    }
};

/// A popover: a dialog named by its content, inside the window it hangs from.
class PopoverDialog : public QAccessibleWidget
{
public:
    explicit PopoverDialog(Popover* popover)
        : QAccessibleWidget(popover, QAccessible::Dialog)
    {
    }
    QAccessibleInterface* parent() const override
    {
        // Has to name the same window that lists this popover in child(), or a reader going up and
        // down again would end elsewhere.
        QWidget* window = widget()->parentWidget();
        return window ? QAccessible::queryAccessibleInterface(window) : QAccessibleWidget::parent();
    }
    QString text(QAccessible::Text kind) const override
    {
        const QWidget* content = static_cast<const Popover*>(widget())->content();
        // Only the name comes from the content. Without content, or with an unnamed one, the
        // popover's own text is used.
        if (kind == QAccessible::Name && content && !content->accessibleName().isEmpty())
            return content->accessibleName();
        return QAccessibleWidget::text(kind);
    }
};

class TabList : public QAccessibleWidget
{
public:
    explicit TabList(QWidget* box)
        : QAccessibleWidget(box, QAccessible::PageTabList)
    {
    }
};

/// One tab: named by its button's text, selected while the button is checked.
class Tab : public QAccessibleWidget
{
public:
    explicit Tab(TabButton* button)
        : QAccessibleWidget(button, QAccessible::PageTab)
    {
    }
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QString text(QAccessible::Text kind) const override
    {
        // An accessible name set on the button wins, through the base class. Otherwise the
        // mnemonic mark is dropped from the label, so "&Notes" is read as "Notes".
        if (kind == QAccessible::Name && button()->accessibleName().isEmpty())
            return QString(button()->text()).remove(QLatin1Char('&'));
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isChecked();
        return state;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        // click() runs the button's ordinary click, signals included, and does nothing while the
        // button is disabled. Other action names go to the base class, whose actions actionNames()
        // lists after this one.
        if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    // Qt takes ownership of the interface returned. Null means no special interface, and Qt goes
    // on to its other factories and its own widgets' interfaces.
    auto* widget = qobject_cast<QWidget*>(object);
    // Only for the class itself, not again for each of its base classes.
    if (!widget || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto* popover = qobject_cast<Popover*>(widget))
        return new PopoverDialog(popover);
    // A main window embedded in another widget is not a window of its own and keeps Qt's
    // interface.
    if (widget->isWindow() && qobject_cast<QMainWindow*>(widget))
        return new WindowWithPopovers(widget);
    if (qobject_cast<TabRow*>(widget))
        return new TabList(widget);
    if (auto* button = qobject_cast<TabButton*>(widget))
        return new Tab(button);
    return nullptr;
}

} // namespace

void WindowAccessibility::install()
{
    installFactory(interfaceFor);
}

void WindowAccessibility::installFactory(QAccessible::InterfaceFactory factory)
{
    // Lives as long as the process and is keyed by function pointer, so several callers can pass
    // the same factory. No lock guards it: calls must not run on two threads at once.
    static QSet<QAccessible::InterfaceFactory> installed;
    if (installed.contains(factory))
        return;
    installed.insert(factory);
    QAccessible::installFactory(factory);
}
