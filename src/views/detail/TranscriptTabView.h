#pragma once

#include "views/detail/ItemTabView.h"

#include <QPointer>

#include <memory>
#include <optional>

class AudioPlayer;
class TranscriptView;
class VideoItem;
class VideoLibrary;

/// The Transcript tab of an item, chosen by its stage: the failure view for
/// an item that failed before it had a transcript, a placeholder while it
/// downloads or has no text yet, and otherwise the transcript view, from the
/// first live text on. The transcript view is kept through every later stage
/// (a failed summary included), so it keeps its place and its following.
///
/// Holds the pane's seek target while no transcript view can take it, and
/// hands it over when one appears; seekTargetChanged() reports the view
/// clearing it.
class TranscriptTabView : public ItemTabView
{
    Q_OBJECT
public:
    TranscriptTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, AudioPlayer& player,
                      std::optional<double> seekTarget = std::nullopt, QWidget* parent = nullptr);

    /// One of failure, placeholder and transcript.
    static Content contentFor(const VideoItem& item);
    static ItemPlaceholder placeholderFor(const VideoItem& item);

    std::optional<double> seekTarget() const { return m_seekTarget; }
    void setSeekTarget(std::optional<double> seconds);

    /// The transcript view, while it is the content.
    TranscriptView* transcriptView() const;

signals:
    void seekTargetChanged(std::optional<double> seconds);

private:
    Content currentContent() const override { return contentFor(*m_item); }
    ItemPlaceholder currentPlaceholder() const override { return placeholderFor(*m_item); }
    QWidget* newOwnPage(Content content, QWidget* pages) override;

    AudioPlayer& m_player;
    std::optional<double> m_seekTarget;
    // The tab's own page, while shown.
    QPointer<TranscriptView> m_transcript;
};
