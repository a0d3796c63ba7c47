#pragma once

#include "views/detail/ItemTabView.h"

#include <QPointer>

#include <memory>

class SummarizingView;
class SummaryView;
class VideoItem;
class VideoLibrary;

/// The Summary tab of an item, chosen by its stage: a placeholder before the
/// transcript exists, the summarising view until the first text streams in,
/// the summary itself (which grows as it streams), the failure view for a
/// failed item, or "No summary". A kind of content that stays the same from
/// one stage to the next is kept, so the summary view carries on rendering
/// where it was.
class SummaryTabView : public ItemTabView
{
    Q_OBJECT
public:
    SummaryTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent = nullptr);

    /// One of placeholder, summarizing, summary and failure.
    static Content contentFor(const VideoItem& item);
    /// The placeholder for an item whose content is `placeholder`.
    static ItemPlaceholder placeholderFor(const VideoItem& item);

    /// The summary view, while it is the content.
    SummaryView* summaryView() const;

signals:
    void seekRequested(double seconds);

private:
    Content currentContent() const override { return contentFor(*m_item); }
    ItemPlaceholder currentPlaceholder() const override { return placeholderFor(*m_item); }
    QWidget* newOwnPage(Content content, QWidget* pages) override;
    void refreshOwnPage(Content content) override;

    // The tab's own pages, while shown.
    QPointer<SummarizingView> m_summarizing;
    QPointer<SummaryView> m_summary;
};
