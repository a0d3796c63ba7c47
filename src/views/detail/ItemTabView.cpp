#include "views/detail/ItemTabView.h"

#include "library/VideoItem.h"
#include "views/detail/FailureView.h"
#include "views/widgets/EmptyStateView.h"

#include <QStackedWidget>
#include <QVBoxLayout>

ItemTabView::ItemTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_item(std::move(item))
{
    // Both tabs choose by the stage and by whether there is a transcript yet.
    const auto refreshNow = [this] { refresh(); };
    connect(m_item.get(), &VideoItem::stageChanged, this, refreshNow);
    connect(m_item.get(), &VideoItem::segmentsChanged, this, refreshNow);
    connect(m_item.get(), &VideoItem::segmentsInserted, this, refreshNow);
}

QWidget* ItemTabView::contentView() const
{
    return m_pages->currentWidget();
}

void ItemTabView::layOut(QStackedWidget* pages)
{
    m_pages = pages;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pages);
}

EmptyStateView* ItemTabView::newPlaceholderPage()
{
    m_placeholder = new EmptyStateView(m_pages);
    return m_placeholder;
}

FailureView* ItemTabView::newFailurePage()
{
    m_failure = new FailureView(m_library, m_item, m_pages);
    connect(m_failure, &FailureView::settingsRequested, this, &ItemTabView::settingsRequested);
    return m_failure;
}

void ItemTabView::showPlaceholder(const ItemPlaceholder& placeholder)
{
    m_placeholder->setContent(placeholder.symbol, placeholder.title, placeholder.description);
}

void ItemTabView::refreshFailure()
{
    m_failure->refresh();
}
