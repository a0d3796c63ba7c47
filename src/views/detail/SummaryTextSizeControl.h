#pragma once

#include <QToolButton>

class AppSettings;
class PopoverPresenter;

/// The detail toolbar's "Text Size" button: opens, below itself, a popover
/// that steps the summary's text size. The popover's buttons leave it open;
/// a click on the button while it is open closes it.
class SummaryTextSizeControl : public QToolButton
{
    Q_OBJECT
public:
    explicit SummaryTextSizeControl(AppSettings& settings, QWidget* parent = nullptr);

    PopoverPresenter* popoverPresenter() const { return m_presenter; }

private:
    PopoverPresenter* m_presenter;
};
