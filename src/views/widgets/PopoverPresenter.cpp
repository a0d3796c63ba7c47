/*
 * Opens popovers on request and keeps an outside flag in step with them. A bound flag's change
 * signal leads to followFlag, which opens here, tries the other presenters of the flag, or lowers
 * it. Closing runs back through Popover::closed, which clears the pointer, announces the change
 * and lowers the flag. A static list of living presenters lets those of one flag find each other.
 */
#include "views/widgets/PopoverPresenter.h"

#include "views/widgets/Popover.h"

#include <QWidget>

#include <utility>

namespace {

// Every presenter alive, so that those following one flag can find each other.
QList<PopoverPresenter*>& livePresenters()
{
    static QList<PopoverPresenter*> presenters;
    return presenters;
}

} // namespace

PopoverPresenter::PopoverPresenter(QWidget* anchor, ContentFactory makeContent, QObject* parent)
    : QObject(parent)
    , m_anchor(anchor)
    , m_makeContent(std::move(makeContent))
{
    livePresenters().append(this);
}

PopoverPresenter::~PopoverPresenter()
{
    livePresenters().removeOne(this);
    if (!m_popover)
        return;
    // Disconnecting first keeps the closed handler from running, and emitting, during destruction;
    // the flag is lowered below instead.
    m_popover->disconnect(this);
    m_popover->close();
    // The popover goes with its presenter: a flag left raised would swallow the next request.
    if (m_lower && m_flagOwner)
        m_lower();
}

bool PopoverPresenter::present()
{
    return presentBelow(m_anchor);
}

bool PopoverPresenter::presentBelow(QWidget* anchor)
{
    // An open popover counts as success even if it hangs below a different anchor.
    if (m_popover)
        return true;
    if (!anchor || !anchor->isVisible())
        return false;
    auto* popover = new Popover(anchor, m_makeContent());
    m_popover = popover;
    connect(popover, &Popover::closed, this, [this, popover] {
        // A further hide of the same popover, or one from an earlier popover, must not report
        // closing again.
        if (m_popover != popover)
            return;
        // Cleared before the signal and the lowering, so that code they reach already sees the
        // popover as closed and followFlag finds nothing to dismiss.
        m_popover = nullptr;
        emit presentedChanged(false);
        if (m_lower)
            m_lower();
    });
    popover->present();
    emit presentedChanged(true);
    return true;
}

void PopoverPresenter::dismiss()
{
    if (m_popover)
        m_popover->close();
}

bool PopoverPresenter::takeKeptRequest()
{
    return std::exchange(m_keptRequest, false);
}

bool PopoverPresenter::sharesFlagWith(const PopoverPresenter& other) const
{
    // The owner test keeps two unbound presenters, both with a null owner, from counting as
    // sharers.
    return m_flagOwner && other.m_flagOwner == m_flagOwner && other.m_flagSignal == m_flagSignal;
}

QList<PopoverPresenter*> PopoverPresenter::flagSharers() const
{
    QList<PopoverPresenter*> sharers;
    for (PopoverPresenter* presenter : livePresenters()) {
        if (sharesFlagWith(*presenter))
            sharers.append(presenter);
    }
    return sharers;
}

void PopoverPresenter::followFlag()
{
    if (!m_isRaised)
        return;
    if (!m_isRaised()) {
        dismiss();
        return;
    }
    if (present())
        return;
    // This one's anchor is not on screen; another presenter of the flag may be.
    const QList<PopoverPresenter*> sharers = flagSharers();
    for (PopoverPresenter* sharer : sharers) {
        if (sharer->present())
            return;
    }
    // The sharers include this presenter. Those that do not keep requests are set to false,
    // dropping an older kept one.
    for (PopoverPresenter* sharer : sharers)
        sharer->m_keptRequest = sharer->m_keepsRequests;
    if (m_lower)
        m_lower();
}
