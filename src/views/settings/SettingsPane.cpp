#include "views/settings/SettingsPane.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

SettingsPane::SettingsPane(QWidget* parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(10);
}

int SettingsPane::neededHeight(QWidget& pane, int width)
{
    QLayout* layout = pane.layout();
    if (!layout)
        return pane.sizeHint().height();
    // A stack of pages measures its page only once it is shown: measure the page.
    if (auto* pages = qobject_cast<QStackedLayout*>(layout); pages && pages->currentWidget())
        return neededHeight(*pages->currentWidget(), width);
    layout->invalidate();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

void SettingsPane::endAppearance()
{
    if (!m_onScreen)
        return;
    m_onScreen = false;
    disappeared();
}

void SettingsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_onScreen)
        return;
    m_onScreen = true;
    appeared();
}

void SettingsPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    endAppearance();
}
