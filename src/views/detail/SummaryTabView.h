#pragma once

#include "views/detail/ItemPlaceholder.h"

#include <QWidget>

#include <memory>
#include <optional>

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

    Content content() const { return m_content; }
    /// The widget showing the current content.
    QWidget* contentView() const { return m_view; }

signals:
    void seekRequested(double seconds);
    void settingsRequested();

private:
    void refresh();
    QWidget* makeView(Content content);

    VideoLibrary& m_library;
    std::shared_ptr<VideoItem> m_item;
    Content m_content = Content::placeholder;
    QWidget* m_view = nullptr;
};
