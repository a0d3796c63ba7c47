/*
 * Keeps one page on screen for an item and replaces it only when the kind of content changes.
 * Changes of the item's stage or segments lead to refresh(), which asks the subclass for the
 * content, has newPage() make a page if the kind differs, and then brings that page up to date.
 * The constructor makes no first call itself, as the virtual functions behind refresh() belong to
 * a subclass that is not yet constructed.
 */
#include "views/detail/ItemTabView.h"

#include "library/items/VideoItem.h"
#include "views/detail/FailureView.h"
#include "views/widgets/EmptyStateView.h"

#include <QVBoxLayout>

ItemTabView::ItemTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_item(std::move(item))
    , m_pages(new TabContentStack<Content>(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pages);
    // Both tabs choose by the stage and by whether there is a transcript yet.
    connect(m_item.get(), &VideoItem::stageChanged, this, &ItemTabView::refresh);
    connect(m_item.get(), &VideoItem::segmentsChanged, this, &ItemTabView::refresh);
    connect(m_item.get(), &VideoItem::segmentsInserted, this, &ItemTabView::refresh);
}

void ItemTabView::refresh()
{
    const Content content = currentContent();
    // Before the first page the stack's content is an empty optional, which differs from every
    // Content value, so the first call makes a page.
    if (m_pages->content() != content)
        m_pages->show(content, newPage(content));
    switch (content) {
    case Content::placeholder: {
        const ItemPlaceholder placeholder = currentPlaceholder();
        m_placeholder->setContent(placeholder.symbol, placeholder.title, placeholder.description);
        break;
    }
    case Content::failure:
        m_failure->refresh();
        break;
    default:
        refreshOwnPage(content);
        break;
    }
}

QWidget* ItemTabView::newPage(Content content)
{
    switch (content) {
    case Content::placeholder:
        m_placeholder = new EmptyStateView(m_pages);
        return m_placeholder;
    case Content::failure:
        m_failure = new FailureView(m_library, m_item, m_pages);
        connect(m_failure, &FailureView::settingsRequested, this, &ItemTabView::settingsRequested);
        return m_failure;
    default:
        return newOwnPage(content, m_pages);
    }
}
