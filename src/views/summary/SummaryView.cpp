/*
 * Joins a text view and a find bar to one item and the text scale setting. Updates take a single
 * path, refresh(): both change signals call it, and the constructor calls it once for the text
 * already there. The item is held by a QPointer and may go first, while the settings are a plain
 * reference and must outlive the view.
 */
#include "views/summary/SummaryView.h"

#include "library/items/VideoItem.h"
#include "library/settings/AppSettings.h"
#include "views/summary/SummaryTextView.h"
#include "views/summary/SummaryViewFindBar.h"

#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

SummaryView::SummaryView(VideoItem& item, const AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_item(&item)
    , m_settings(settings)
    , m_textView(new SummaryTextView(usableScale(settings.summaryTextScale()), this))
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
    connect(&settings, &AppSettings::summaryTextScaleChanged, this, &SummaryView::refresh);
    refresh();
}

double SummaryView::usableScale(double storedScale)
{
    // NaN, infinity, zero and negative values give the default. NaN is unequal even to itself and
    // would send each setSummary call through applyScale.
    return std::isfinite(storedScale) && storedScale > 0 ? storedScale : AppSettings::defaultTextScale;
}

void SummaryView::refresh()
{
    if (m_item)
        m_textView->setSummary(m_item->summaryText(), usableScale(m_settings.summaryTextScale()));
}
