#include "views/detail/SummaryTabView.h"

#include "library/VideoItem.h"
#include "library/VideoLibrary.h"
#include "views/detail/FailureView.h"
#include "views/detail/SummarizingView.h"
#include "views/summary/SummaryView.h"
#include "views/widgets/EmptyStateView.h"

using Kind = VideoItemStage::Kind;

SummaryTabView::SummaryTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent)
    : ItemTabView(library, std::move(item), parent)
    , m_stack(addPages<Content>())
{
    // The stage and the summary choose the content; the summarising notice
    // reads the transcript's length.
    connect(m_item.get(), &VideoItem::summaryTextChanged, this, &SummaryTabView::refresh);
    refresh();
}

SummaryTabView::Content SummaryTabView::contentFor(const VideoItem& item)
{
    switch (item.stage().kind()) {
    case Kind::downloading:
    case Kind::transcribing:
        return Content::placeholder;
    case Kind::summarizing:
        return item.summaryText().isEmpty() ? Content::summarizing : Content::summary;
    case Kind::failed:
        return Content::failure;
    case Kind::ready:
    case Kind::fileMissing:
        break;
    }
    return item.summaryText().isEmpty() ? Content::placeholder : Content::summary;
}

ItemPlaceholder SummaryTabView::placeholderFor(const VideoItem& item)
{
    if (item.stage().isTerminal())
        return {QStringLiteral("text.page.slash"), QStringLiteral("No summary"), QString()};
    return {QStringLiteral("text.badge.checkmark"), QStringLiteral("The summary appears once transcription finishes"),
            ItemPlaceholder::descriptionFor(item.stage())};
}

SummaryView* SummaryTabView::summaryView() const
{
    return content() == Content::summary ? m_summary.data() : nullptr;
}

void SummaryTabView::refresh()
{
    const Content content = contentFor(*m_item);
    if (m_stack->content() != content)
        showNew(content);
    // The summary view and the summarising view follow the item themselves.
    switch (content) {
    case Content::placeholder:
        showPlaceholder(placeholderFor(*m_item));
        break;
    case Content::summarizing:
        m_summarizing->refresh();
        break;
    case Content::failure:
        refreshFailure();
        break;
    case Content::summary:
        break;
    }
}

void SummaryTabView::showNew(Content content)
{
    switch (content) {
    case Content::placeholder:
        m_stack->show(content, newPlaceholderPage());
        break;
    case Content::summarizing:
        m_summarizing = m_stack->show(content, new SummarizingView(*m_item, m_library.settings(), m_stack));
        break;
    case Content::summary:
        m_summary = m_stack->show(content, new SummaryView(*m_item, m_library.settings(), m_stack));
        connect(m_summary, &SummaryView::seekRequested, this, &SummaryTabView::seekRequested);
        break;
    case Content::failure:
        m_stack->show(content, newFailurePage());
        break;
    }
}
