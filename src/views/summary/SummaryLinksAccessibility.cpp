/*
 * Makes the links in a SummaryTextView known to assistive technology as children of its viewport.
 * The factory interfaceFor() supplies a SummaryViewport for that widget; whenever children are
 * asked for, it scans the document with anchorsOf() and matches the result to the SummaryLink
 * interfaces it registered before. Those live in Qt's accessibility registry under their ids, so
 * SummaryViewport has to delete them when a link or the viewport's interface goes. The view is
 * held by guarded pointers, because an interface may still be asked after the view has gone.
 */
#include "views/summary/SummaryLinksAccessibility.h"

#include "views/summary/SummaryTextView.h"
#include "views/widgets/WindowAccessibility.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QWindow>

namespace {

/// One run of the document that links to `href`, from `start` up to `end`.
struct Anchor {
    // Positions in the document, counted in characters; `end` is the position just after the last
    // one.
    int start = 0;
    int end = 0;
    QString href;
    QString text;
};

// Walks the fragments of each block, a fragment being a stretch of text in one format, and returns
// the links in document order.
QList<Anchor> anchorsOf(const QTextDocument& document)
{
    QList<Anchor> anchors;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // An anchor without an address is a named place to jump to, not a link.
            if (!format.isAnchor() || format.anchorHref().isEmpty())
                continue;
            // For example, a link of "see " at 10 and a bold "this" at 14 becomes one anchor from
            // 10 to 18. Two links to the same address with a blank between them stay apart, and so
            // do parts in different paragraphs, since the paragraph break takes up a position.
            const int start = fragment.position();
            // A link written over several formats is one link.
            if (!anchors.isEmpty() && anchors.last().end == start && anchors.last().href == format.anchorHref()) {
                anchors.last().end += fragment.length();
                anchors.last().text += fragment.text();
                continue;
            }
            anchors.append({start, start + fragment.length(), format.anchorHref(), fragment.text()});
        }
    }
    return anchors;
}

/// A link of the summary: a child of the text view's viewport.
class SummaryLink : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    SummaryLink(SummaryTextView* view, const Anchor& anchor)
        : m_view(view)
        , m_anchor(anchor)
    {
    }

    // Turns false once the view is destroyed; the methods that need the view check for that
    // themselves.
    bool isValid() const override { return m_view; }
    // A link is a stretch of text with no QObject behind it, so it has to be registered and found
    // by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view->viewport()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? m_anchor.text : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::Link; }
    QRect rect() const override
    {
        if (!m_view)
            return {};
        // A separate cursor, so measuring does not move the user's own cursor or selection.
        QTextCursor cursor(m_view->document());
        cursor.setPosition(m_anchor.start);
        const QRect first = m_view->cursorRect(cursor);
        cursor.setPosition(m_anchor.end);
        const QRect last = m_view->cursorRect(cursor);
        // On one line the rectangle runs from the caret before the link to the caret after it:
        // carets at 40 and 90 give a link from 40 to 90. When the two carets are on different
        // lines, their rectangles are united.
        const QRect covered = first.top() == last.top() ? QRect(first.topLeft(), QPoint(last.left(), first.bottom()))
                                                        : first.united(last);
        // Accessibility rectangles are in screen coordinates, cursorRect() in those of the
        // viewport.
        return QRect(m_view->viewport()->mapToGlobal(covered.topLeft()), covered.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.linked = true;
        state.focusable = true;
        if (!m_view)
            return state;
        const QTextCursor cursor = m_view->textCursor();
        // A link cannot hold the keyboard focus itself. It counts as focused while the view has
        // the focus and the selection covers exactly this link.
        state.focused = m_view->hasFocus() && cursor.selectionStart() == m_anchor.start
                        && cursor.selectionEnd() == m_anchor.end;
        // The visible part in screen coordinates, to match rect(); a link scrolled out of it is
        // off-screen.
        const QRect shown(m_view->viewport()->mapToGlobal(QPoint()), m_view->viewport()->size());
        state.offscreen = !shown.intersects(rect());
        state.invisible = !m_view->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is a second base class at another address, and
        // the caller gets only an untyped pointer.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        // Activating a link goes through the view's own openLink(); other action names are
        // ignored.
        if (m_view && action == pressAction())
            m_view->openLink(QUrl(m_anchor.href));
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // Compares the positions too, so a link pushed along by text inserted before it counts as a
    // new one.
    bool isAnchor(const Anchor& anchor) const
    {
        return anchor.start == m_anchor.start && anchor.end == m_anchor.end && anchor.href == m_anchor.href
               && anchor.text == m_anchor.text;
    }

private:
    QPointer<SummaryTextView> m_view;
    Anchor m_anchor;
};

/// The text view's viewport, whose children are the document's links, as
/// they stand each time a reader asks.
class SummaryViewport : public QAccessibleWidget
{
public:
    SummaryViewport(QWidget* viewport, SummaryTextView* view)
        : QAccessibleWidget(viewport, QAccessible::Client)
        , m_view(view)
    {
    }
    // The registry owns the link interfaces and no QObject's end would remove them, so they are
    // deleted here.
    ~SummaryViewport() override
    {
        for (const QAccessible::Id id : std::as_const(m_links))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(links().size()); }
    QAccessibleInterface* child(int index) const override
    {
        // Each call looks at the document afresh, so an index from an earlier count may no longer
        // exist and gives null.
        const QList<QAccessible::Id> all = links();
        return index >= 0 && index < all.size() ? QAccessible::accessibleInterface(all.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Gives -1 for an interface that is not one of the present links.
        return int(links().indexOf(QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child))));
    }

private:
    /// The links now, reusing the interface of each link that is unchanged
    /// (a reader keeps what it was given) and dropping those that are gone.
    QList<QAccessible::Id> links() const
    {
        QList<QAccessible::Id> current;
        if (!m_view)
            return current;
        // Begins as all links known before; each one found again is taken out, so that what
        // remains at the end has gone from the document.
        QList<QAccessible::Id> earlier = m_links;
        for (const Anchor& anchor : anchorsOf(*m_view->document())) {
            auto same = std::find_if(earlier.begin(), earlier.end(), [&](QAccessible::Id id) {
                // The cast holds because m_links receives only ids of SummaryLink objects
                // registered below.
                const auto* link = static_cast<SummaryLink*>(QAccessible::accessibleInterface(id));
                return link && link->isAnchor(anchor);
            });
            if (same != earlier.end()) {
                current.append(*same);
                // Taken out so that one interface cannot stand for two links.
                earlier.erase(same);
            } else {
                current.append(QAccessible::registerAccessibleInterface(new SummaryLink(m_view, anchor)));
            }
        }
        // If A and B were known and only A is found again, A keeps its id and the interface of B
        // is deleted here.
        for (const QAccessible::Id gone : std::as_const(earlier))
            QAccessible::deleteAccessibleInterface(gone);
        m_links = current;
        return current;
    }

    QPointer<SummaryTextView> m_view;
    // Mutable because Qt's const queries, such as childCount(), bring it up to date.
    mutable QList<QAccessible::Id> m_links;
};

// Qt asks a factory with the object's class name and then with those of its base classes; null
// leaves the object to other factories.
QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Only for the class itself, not again for each of its base classes.
    if (!widget || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto* view = qobject_cast<SummaryTextView*>(widget->parentWidget());
    // Other child widgets of the view, such as scroll bars, are not its viewport and get null.
    return view && view->viewport() == widget ? new SummaryViewport(widget, view) : nullptr;
}

} // namespace

void SummaryLinksAccessibility::install()
{
    WindowAccessibility::installFactory(interfaceFor);
}
