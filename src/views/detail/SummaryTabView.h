#pragma once

#include "views/detail/ItemPlaceholder.h"
#include "views/detail/TabContentStack.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class EmptyStateView;
class FailureView;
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
class SummaryTabView : public QWidget
{
    Q_OBJECT
public:
    enum class Content { placeholder, summarizing, summary, failure };

    SummaryTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, QWidget* parent = nullptr);

    static Content contentFor(const VideoItem& item);
    /// The placeholder for an item whose content is `placeholder`.
    static ItemPlaceholder placeholderFor(const VideoItem& item);

    Content content() const { return *m_stack->content(); }
    /// The widget showing the current content.
    QWidget* contentView() const { return m_stack->currentWidget(); }
    /// The summary view, while it is the content.
    SummaryView* summaryView() const;

signals:
    void seekRequested(double seconds);
    void settingsRequested();

private:
    void refresh();
    void showNew(Content content);

    VideoLibrary& m_library;
    std::shared_ptr<VideoItem> m_item;
    TabContentStack<Content>* m_stack;
    // The page of each kind, while it is shown.
    QPointer<EmptyStateView> m_placeholder;
    QPointer<SummarizingView> m_summarizing;
    QPointer<SummaryView> m_summary;
    QPointer<FailureView> m_failure;
};
