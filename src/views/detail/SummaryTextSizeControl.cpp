/*
 * Ties a toolbar button to a popover: a click dismisses it if it is presented and presents it
 * otherwise. The presenter gets a function that makes the panel; it holds the settings by
 * reference, so they must outlive its use.
 */
#include "views/detail/SummaryTextSizeControl.h"

#include "views/detail/SummaryTextSizePanel.h"
#include "views/widgets/PopoverPresenter.h"
#include "views/widgets/Symbol.h"

SummaryTextSizeControl::SummaryTextSizeControl(AppSettings& settings, QWidget* parent)
    : QToolButton(parent)
    , m_presenter(new PopoverPresenter(this, [&settings] { return new SummaryTextSizePanel(settings); }, this))
{
    setObjectName(QStringLiteral("textSizeButton"));
    setText(QStringLiteral("Text Size"));
    setIcon(Symbol::icon(QStringLiteral("textformat.size"), 16, palette().color(QPalette::WindowText)));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setToolTip(QStringLiteral("Summary text size"));
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_presenter->isPresented())
            m_presenter->dismiss();
        else
            m_presenter->present();
    });
}
