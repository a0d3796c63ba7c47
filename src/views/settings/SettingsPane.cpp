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

// A pane never shown keeps, in its nested layouts, the sizes its rows had
// before they were filled: a hidden widget's changes reach only the layout
// right above it, where a shown one's reach every layout as it is laid out.
void SettingsPane::forgetMeasures(QLayoutItem& item)
{
    item.invalidate();
    QLayout* layout = item.layout();
    if (!layout && item.widget())
        layout = item.widget()->layout();
    if (!layout)
        return;
    if (layout != item.layout())
        layout->invalidate();
    for (int i = 0; i < layout->count(); ++i)
        forgetMeasures(*layout->itemAt(i));
}

int SettingsPane::neededHeight(QWidget& pane, int width)
{
    QLayout* layout = pane.layout();
    if (!layout)
        return pane.sizeHint().height();
    // A stack of pages measures its page only once it is shown: measure the page.
    if (auto* pages = qobject_cast<QStackedLayout*>(layout); pages && pages->currentWidget())
        return neededHeight(*pages->currentWidget(), width);
    forgetMeasures(*layout);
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
