/*
 * Lays widgets out in one row and moves those that do not fit into the menu of a "More" button.
 * Every change of entries, size or child hints ends in relayout, which picks the fitting widgets,
 * places them and records the rest in m_overflowed. The menu is built from that list each time it
 * opens, and a chosen entry is passed on to the hidden button through activate. Measuring and
 * placing both use placedSize, so what was judged to fit does fit.
 */
#include "views/widgets/ToolOverflowRow.h"

#include "views/widgets/PopoverPresenter.h"
#include "views/widgets/Symbol.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMenu>
#include <QToolButton>

namespace {

// Where a button keeps the text of its menu entry.
constexpr char menuTextProperty[] = "toolOverflowMenuText";

} // namespace

ToolOverflowRow::ToolOverflowRow(QWidget* parent)
    : QWidget(parent)
    , m_more(new QToolButton(this))
    , m_menu(new QMenu(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_more->setObjectName(QStringLiteral("moreButton"));
    m_more->setText(QStringLiteral("More"));
    m_more->setToolTip(QStringLiteral("More"));
    m_more->setIcon(Symbol::icon(QStringLiteral("ellipsis.circle"), 16, palette().color(QPalette::WindowText)));
    m_more->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_more->setAutoRaise(true);
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setMenu(m_menu);
    m_more->hide();
    // Icon-less entries: the tips say what each does.
    m_menu->setToolTipsVisible(true);
    // Filling at opening time lets entries show the buttons' current text, icon and enabled state.
    connect(m_menu, &QMenu::aboutToShow, this, &ToolOverflowRow::fillMenu);
}

void ToolOverflowRow::insertWidget(int index, QWidget* widget)
{
    // Reparenting hides a widget; relayout shows it again if it fits.
    widget->setParent(this);
    // An index out of range, such as -1, appends.
    if (index < 0 || index > m_entries.size())
        index = int(m_entries.size());
    m_entries.insert(index, Entry{widget, true});
    relayout();
}

void ToolOverflowRow::setWidgetShown(QWidget* widget, bool shown)
{
    for (Entry& entry : m_entries) {
        if (entry.widget == widget && entry.shown != shown) {
            entry.shown = shown;
            relayout();
        }
    }
}

void ToolOverflowRow::keepOnBar(QWidget* widget)
{
    for (Entry& entry : m_entries) {
        if (entry.widget == widget && !entry.keptOnBar) {
            entry.keptOnBar = true;
            relayout();
        }
    }
}

void ToolOverflowRow::setMenuText(QAbstractButton* button, const QString& text)
{
    button->setProperty(menuTextProperty, text);
}

bool ToolOverflowRow::isKeptOnBar(const QWidget* widget) const
{
    for (const Entry& entry : m_entries) {
        if (entry.widget == widget)
            return entry.keptOnBar;
    }
    return false;
}

QList<QWidget*> ToolOverflowRow::fitting(const QList<QWidget*>& widgets, int room) const
{
    QList<QWidget*> fit;
    int used = 0;
    const auto take = [&](QWidget* widget) {
        // The first widget taken needs no gap before it.
        const int needed = placedSize(widget).width() + (fit.isEmpty() ? 0 : spacing);
        if (used + needed > room)
            return false;
        used += needed;
        fit.append(widget);
        return true;
    };
    // Widgets kept on the bar get room first, then the others. Each pass stops at its first
    // misfit, so a later, narrower widget does not jump ahead. With room 100, spacing 4 and widths
    // A 50, B 60 and a kept C 20: C uses 20, A brings it to 74, and B would need 138, so C and A
    // stay. The result is in order of taking, not of the row.
    for (const bool kept : {true, false}) {
        for (QWidget* widget : widgets) {
            if (isKeptOnBar(widget) == kept && !take(widget))
                break;
        }
    }
    return fit;
}

QList<QWidget*> ToolOverflowRow::overflowed() const
{
    return m_overflowed;
}

QList<QWidget*> ToolOverflowRow::wanted() const
{
    QList<QWidget*> widgets;
    for (const Entry& entry : m_entries) {
        if (entry.widget && entry.shown)
            widgets.append(entry.widget);
    }
    return widgets;
}

QSize ToolOverflowRow::placedSize(const QWidget* widget)
{
    // The maximum is applied last, so it wins over both the hint and the minimum.
    return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
}

int ToolOverflowRow::rowWidth(const QList<QWidget*>& widgets)
{
    int width = 0;
    for (const QWidget* widget : widgets)
        width += placedSize(widget).width() + spacing;
    // Takes off the gap counted after the last widget: widths 30, 40 and 50 with spacing 4 sum to
    // 132, giving 128.
    return widgets.isEmpty() ? 0 : width - spacing;
}

QSize ToolOverflowRow::sizeHint() const
{
    int height = m_more->sizeHint().height();
    const QList<QWidget*> widgets = wanted();
    for (const QWidget* widget : widgets)
        height = qMax(height, placedSize(widget).height());
    // The preferred width holds all wanted widgets, without "More", which is needed only when some
    // overflow.
    return {rowWidth(widgets), height};
}

int ToolOverflowRow::keptWidth() const
{
    QList<QWidget*> kept;
    for (QWidget* widget : wanted()) {
        if (isKeptOnBar(widget))
            kept.append(widget);
    }
    const int more = m_more->sizeHint().width();
    // Room for "More" is counted even when nothing overflows at present.
    return kept.isEmpty() ? more : rowWidth(kept) + spacing + more;
}

QSize ToolOverflowRow::minimumSizeHint() const
{
    // Everything may go behind "More".
    return {m_more->sizeHint().width(), sizeHint().height()};
}

void ToolOverflowRow::relayout()
{
    // Hiding, showing and resizing children can send events that lead back here; the flag stops
    // that recursion and must be cleared on every way out.
    if (m_layingOut)
        return;
    m_layingOut = true;
    // Forgets widgets that are gone or were given to another parent, before anything below touches
    // them.
    m_entries.removeIf([this](const Entry& entry) { return !entry.widget || entry.widget->parentWidget() != this; });
    const QList<QWidget*> widgets = wanted();
    for (const Entry& entry : std::as_const(m_entries)) {
        if (entry.widget && !entry.shown)
            entry.widget->hide();
    }
    // All of them when they fit; else as many as fit beside "More".
    const bool fitsWhole = rowWidth(widgets) <= width();
    // On a very narrow row this is negative; then nothing fits and every wanted widget overflows.
    const int room = fitsWhole ? width() : width() - m_more->sizeHint().width() - spacing;
    const QList<QWidget*> fit = fitting(widgets, room);
    m_overflowed.clear();
    int x = 0;
    for (QWidget* widget : widgets) {
        const QSize size = placedSize(widget);
        // Widgets are walked in row order, so fitting's kept-first order does not change their
        // places.
        if (!fit.contains(widget)) {
            m_overflowed.append(widget);
            widget->hide();
            continue;
        }
        widget->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        widget->show();
        x += size.width() + spacing;
    }
    m_more->setVisible(!m_overflowed.isEmpty());
    const QSize more = m_more->sizeHint();
    // x already includes the gap after the last placed widget; with none placed it is 0 and "More"
    // sits at the left edge.
    m_more->setGeometry(x, (height() - more.height()) / 2, more.width(), more.height());
    m_layingOut = false;
    // Tells the surrounding layout that the size hints may have changed.
    updateGeometry();
}

void ToolOverflowRow::fillMenu()
{
    m_menu->clear();
    for (QWidget* widget : std::as_const(m_overflowed)) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        // Entries act by clicking or presenting for a button, so other widgets get none.
        if (!button)
            continue;
        const QString menuText = button->property(menuTextProperty).toString();
        QAction* action = m_menu->addAction(button->icon(), menuText.isEmpty() ? button->text() : menuText);
        action->setEnabled(button->isEnabled());
        action->setToolTip(button->toolTip());
        action->setObjectName(button->objectName());
        // The button may be deleted while its entry still exists, so the handler holds a guarded
        // pointer.
        const QPointer<QAbstractButton> target(button);
        connect(action, &QAction::triggered, this, [this, target] {
            if (target)
                activate(target);
        });
    }
}

void ToolOverflowRow::activate(QAbstractButton* button)
{
    // An overflowed button is hidden, and a presenter refuses an anchor that is not visible. Its
    // popover therefore hangs below "More"; only a direct child presenter counts as the button's
    // own.
    if (auto* presenter = button->findChild<PopoverPresenter*>(QString(), Qt::FindDirectChildrenOnly)) {
        presenter->presentBelow(m_more);
        return;
    }
    button->click();
}

// The row installs no QLayout, so it must react itself to the layout requests Qt posts when a
// child's size hint changes.
bool ToolOverflowRow::event(QEvent* event)
{
    // A button's size changed (a new label, say), or a button went.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildRemoved)
        relayout();
    return QWidget::event(event);
}

void ToolOverflowRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}
