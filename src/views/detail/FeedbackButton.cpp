/*
 * Builds a tool button whose click has a PopoverPresenter present a FeedbackPopover from a
 * factory, and routes the popover's dismissRequested back to that presenter.
 */
#include "views/detail/FeedbackButton.h"

#include "views/detail/FeedbackPopover.h"
#include "views/widgets/PopoverPresenter.h"
#include "views/widgets/Symbol.h"

FeedbackButton::FeedbackButton(QWidget* parent)
    : QToolButton(parent)
    , m_presenter(nullptr)
{
    setObjectName(QStringLiteral("feedbackButton"));
    setText(QStringLiteral("Feedback"));
    setIcon(Symbol::icon(QStringLiteral("envelope"), 16, palette().color(QPalette::WindowText)));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setToolTip(QStringLiteral("Send feedback by email"));
    // m_presenter is read through this when the factory runs, not when the lambda is created, by
    // which time this assignment has replaced the null.
    m_presenter = new PopoverPresenter(this, [this] {
        auto* popover = new FeedbackPopover;
        connect(popover, &FeedbackPopover::dismissRequested, m_presenter, &PopoverPresenter::dismiss);
        return popover;
    }, this);
    connect(this, &QToolButton::clicked, m_presenter, &PopoverPresenter::present);
}
