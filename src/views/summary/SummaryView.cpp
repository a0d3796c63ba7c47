#include "views/summary/SummaryView.h"

#include "library/AppSettings.h"
#include "library/VideoItem.h"
#include "platform/SettingsStore.h"
#include "views/summary/SummaryTextView.h"
#include "views/summary/SummaryViewFindBar.h"

#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

SummaryView::SummaryView(VideoItem& item, QWidget* parent)
    : QWidget(parent)
    , m_item(&item)
    , m_textView(new SummaryTextView(summaryScale(), this))
    , m_findBar(new SummaryViewFindBar(m_textView, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_textView, 1);
    layout->addWidget(m_findBar);

    auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, m_findBar, &SummaryViewFindBar::open);

    connect(m_textView, &SummaryTextView::seekRequested, this, &SummaryView::seekRequested);
    connect(&item, &VideoItem::summaryTextChanged, this, &SummaryView::refresh);
    connect(&SettingsStore::shared(), &SettingsStore::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String(AppSettings::Keys::summaryTextScale))
            refresh();
    });
    refresh();
}

double SummaryView::summaryScale()
{
    const double scale = AppSettings::doubleValue(AppSettings::Keys::summaryTextScale, AppSettings::defaultTextScale);
    return std::isfinite(scale) && scale > 0 ? scale : AppSettings::defaultTextScale;
}

void SummaryView::refresh()
{
    if (m_item)
        m_textView->setSummary(m_item->summaryText(), summaryScale());
}
