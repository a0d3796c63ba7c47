#include "views/widgets/PopoverPresenter.h"

#include "views/widgets/Popover.h"

#include <QWidget>

PopoverPresenter::PopoverPresenter(QWidget* anchor, ContentFactory makeContent, QObject* parent)
    : QObject(parent)
    , m_anchor(anchor)
    , m_makeContent(std::move(makeContent))
{
}

PopoverPresenter::~PopoverPresenter()
{
    if (m_popover) {
        m_popover->disconnect(this);
        m_popover->close();
    }
}

bool PopoverPresenter::present()
{
    if (m_popover)
        return true;
    if (!m_anchor || !m_anchor->isVisible())
        return false;
    auto* popover = new Popover(m_anchor, m_makeContent());
    m_popover = popover;
    connect(popover, &Popover::closed, this, [this, popover] {
        if (m_popover != popover)
            return;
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

void PopoverPresenter::followFlag()
{
    if (!m_isRaised)
        return;
    if (m_isRaised())
        present();
    else
        dismiss();
}
