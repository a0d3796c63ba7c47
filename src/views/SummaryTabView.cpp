/*
 * Shows one of four views for an item's summary and swaps them as the item moves through its
 * stages. The item's changed signal runs refresh(), which asks contentFor() what to show, has
 * makeView() build a view only when the content differs, and then updates the view in place.
 * m_content and m_view must change together, because the casts in refresh() take the view's type
 * from m_content.
 */
#include "views/SummaryTabView.h"

#include "library/VideoItem.h"
#include "library/VideoLibrary.h"
#include "views/ContentSwap.h"
#include "views/EmptyStateView.h"
#include "views/FailureView.h"
#include "views/SummarizingView.h"
#include "views/SummaryView.h"

#include <QVBoxLayout>

using Kind = VideoItemStage::Kind;

SummaryTabView::SummaryTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_item(std::move(item))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Uses m_item because the item parameter has been moved from and is null by now.
    connect(m_item.get(), &VideoItem::changed, this, &SummaryTabView::refresh);
    refresh();
}

SummaryTabView::Content SummaryTabView::contentFor(const VideoItem& item)
{
    // Downloading and transcribing give the placeholder even if the item has summary text. While
    // summarizing, the first text switches the tab: an empty string gives summarizing, a single
    // word gives summary.
    switch (item.stage().kind()) {
    case Kind::downloading:
    case Kind::transcribing:
        return Content::placeholder;
    case Kind::summarizing:
        return item.summaryText().isEmpty() ? Content::summarizing : Content::summary;
    case Kind::failed:
        return Content::failure;
    // These two are judged by the text alone, so a summary stays readable when the media file is
    // gone.
    case Kind::ready:
    case Kind::fileMissing:
        break;
    }
    return item.summaryText().isEmpty() ? Content::placeholder : Content::summary;
}

ItemPlaceholder SummaryTabView::placeholderFor(const VideoItem& item)
{
    // An item in a terminal stage has no summary on the way, so nothing is promised and the
    // description stays empty.
    if (item.stage().isTerminal())
        return {QStringLiteral("text.page.slash"), QStringLiteral("No summary"), QString()};
    return {QStringLiteral("text.badge.checkmark"), QStringLiteral("The summary appears once transcription finishes"),
            ItemPlaceholder::descriptionFor(item.stage())};
}

void SummaryTabView::refresh()
{
    const Content content = contentFor(*m_item);
    // The view is kept while the content stays the same, so the state it holds survives updates.
    // The null test makes the first call build a view, whatever m_content starts as.
    if (!m_view || content != m_content) {
        m_content = content;
        ContentSwap::replace(*layout(), m_view, makeView(content));
    }
    // The summary view and the summarising view follow the item themselves.
    if (m_content == Content::placeholder) {
        const ItemPlaceholder placeholder = placeholderFor(*m_item);
        static_cast<EmptyStateView*>(m_view)->setContent(placeholder.symbol, placeholder.title,
                                                         placeholder.description);
    } else if (m_content == Content::summarizing) {
        static_cast<SummarizingView*>(m_view)->refresh();
    } else if (m_content == Content::failure) {
        static_cast<FailureView*>(m_view)->refresh();
    }
}

QWidget* SummaryTabView::makeView(Content content)
{
    switch (content) {
    case Content::placeholder:
        return new EmptyStateView(this);
    case Content::summarizing:
        return new SummarizingView(*m_item, m_library.settings(), this);
    case Content::summary: {
        auto* view = new SummaryView(*m_item, m_library.settings(), this);
        connect(view, &SummaryView::seekRequested, this, &SummaryTabView::seekRequested);
        return view;
    }
    case Content::failure: {
        auto* view = new FailureView(m_library, m_item, this);
        connect(view, &FailureView::settingsRequested, this, &SummaryTabView::settingsRequested);
        return view;
    }
    }
    return nullptr;
}
