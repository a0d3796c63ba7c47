#pragma once

#include <QToolButton>

class PopoverPresenter;

/// The detail toolbar's "Feedback" button: opens the feedback popover below
/// itself, a new one each time.
class FeedbackButton : public QToolButton
{
    Q_OBJECT
public:
    explicit FeedbackButton(QWidget* parent = nullptr);

    PopoverPresenter* popoverPresenter() const { return m_presenter; }

private:
    PopoverPresenter* m_presenter;
};
