#include "views/detail/SummaryTabView.h"

#include "library/VideoItem.h"
#include "library/VideoLibrary.h"
#include "views/detail/FailureView.h"
#include "views/detail/SummarizingView.h"
#include "views/summary/SummaryView.h"
#include "views/widgets/EmptyStateView.h"

#include <QVBoxLayout>

using Kind = VideoItemStage::Kind;

SummaryTabView::SummaryTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_item(std::move(item))
    , m_stack(new TabContentStack<Content>(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stack);
    // The stage and the summary choose the content; the summarising notice
    // reads the transcript's length.
    connect(m_item.get(), &VideoItem::stageChanged, this, &SummaryTabView::refresh);
    connect(m_item.get(), &VideoItem::summaryTextChanged, this, &SummaryTabView::refresh);
    connect(m_item.get(), &VideoItem::segmentsChanged, this, &SummaryTabView::refresh);
    connect(m_item.get(), &VideoItem::segmentsInserted, this, &SummaryTabView::refresh);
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
    case Content::placeholder: {
        const ItemPlaceholder placeholder = placeholderFor(*m_item);
        m_placeholder->setContent(placeholder.symbol, placeholder.title, placeholder.description);
        break;
    }
    case Content::summarizing:
        m_summarizing->refresh();
        break;
    case Content::failure:
        m_failure->refresh();
        break;
    case Content::summary:
        break;
    }
}

void SummaryTabView::showNew(Content content)
{
    switch (content) {
    case Content::placeholder:
        m_placeholder = m_stack->show(content, new EmptyStateView(m_stack));
        break;
    case Content::summarizing:
        m_summarizing = m_stack->show(content, new SummarizingView(*m_item, m_library.settings(), m_stack));
        break;
    case Content::summary:
        m_summary = m_stack->show(content, new SummaryView(*m_item, m_library.settings(), m_stack));
        connect(m_summary, &SummaryView::seekRequested, this, &SummaryTabView::seekRequested);
        break;
    case Content::failure:
        m_failure = m_stack->show(content, new FailureView(m_library, m_item, m_stack));
        connect(m_failure, &FailureView::settingsRequested, this, &SummaryTabView::settingsRequested);
        break;
    }
}
