/*
 * Chooses and builds the pages of the Summary tab from the item's stage and summary text.
 * contentFor() makes the choice, the base class's refresh() acts on it, and newOwnPage() and
 * refreshOwnPage() serve the two contents the base class does not know how to make. The summary
 * text is followed here in addition to what the base class follows.
 */
#include "views/detail/SummaryTabView.h"

#include "library/items/VideoItem.h"
#include "library/VideoLibrary.h"
#include "views/detail/SummarizingView.h"
#include "views/summary/SummaryView.h"

using Kind = VideoItemStage::Kind;

SummaryTabView::SummaryTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent)
    : ItemTabView(library, std::move(item), parent)
{
    // The summary chooses the content too; the summarising notice reads the
    // transcript's length.
    connect(m_item.get(), &VideoItem::summaryTextChanged, this, &SummaryTabView::refresh);
    // By now the virtual calls inside refresh() reach this class's overrides, which they could not
    // do from the base class's constructor.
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
    // A ready item and one whose file is missing are treated alike: a summary that exists stays
    // readable without the file.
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
    // The content is checked as well because a replaced page is deleted later, so m_summary can
    // still point to it for a while.
    return content() == Content::summary ? m_summary.data() : nullptr;
}

void SummaryTabView::refreshOwnPage(Content content)
{
    // The summary view follows the item itself.
    if (content == Content::summarizing)
        m_summarizing->refresh();
}

QWidget* SummaryTabView::newOwnPage(Content content, QWidget* pages)
{
    if (content == Content::summarizing) {
        m_summarizing = new SummarizingView(*m_item, m_library.settings(), pages);
        return m_summarizing;
    }
    m_summary = new SummaryView(*m_item, m_library.settings(), pages);
    connect(m_summary, &SummaryView::seekRequested, this, &SummaryTabView::seekRequested);
    return m_summary;
}
