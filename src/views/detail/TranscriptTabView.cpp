/*
 * Chooses what the Transcript tab shows from the item's stage, segments and live text, and builds
 * the transcript view when text wins. The tab keeps its own copy of the seek target in
 * m_seekTarget. A new view receives it through its constructor, a showing view gets later changes
 * from setSeekTarget(), and changes made by the view come back through its signal and are passed
 * on.
 */
#include "views/detail/TranscriptTabView.h"

#include "library/items/VideoItem.h"
#include "library/VideoLibrary.h"
#include "views/transcript/TranscriptView.h"

using Kind = VideoItemStage::Kind;

TranscriptTabView::TranscriptTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, AudioPlayer& player,
                                     std::optional<double> seekTarget, QWidget* parent)
    : ItemTabView(library, std::move(item), parent)
    , m_player(player)
    , m_seekTarget(seekTarget)
{
    // Live text is text too: the transcript view shows it from the first line.
    connect(m_item.get(), &VideoItem::liveTextChanged, this, &TranscriptTabView::refresh);
    refresh();
}

TranscriptTabView::Content TranscriptTabView::contentFor(const VideoItem& item)
{
    const Kind kind = item.stage().kind();
    // Segments outrank a failure, so an item that failed with a transcript in hand goes on to show
    // it. Live text alone does not: without segments, a failed item shows the failure.
    if (kind == Kind::failed && item.segments().isEmpty())
        return Content::failure;
    // Tested before the text, so an item that is downloading shows the placeholder even if it
    // already has segments.
    if (kind == Kind::downloading)
        return Content::placeholder;
    if (!item.segments().isEmpty() || !item.liveText().isEmpty())
        return Content::transcript;
    return Content::placeholder;
}

ItemPlaceholder TranscriptTabView::placeholderFor(const VideoItem& item)
{
    if (item.stage().kind() == Kind::downloading)
        return {QStringLiteral("arrow.down.circle"), QStringLiteral("The transcript appears once the download finishes"),
                ItemPlaceholder::descriptionFor(item.stage())};
    return {QStringLiteral("text.quote"), QStringLiteral("No transcript yet"),
            ItemPlaceholder::descriptionFor(item.stage())};
}

TranscriptView* TranscriptTabView::transcriptView() const
{
    return content() == Content::transcript ? m_transcript.data() : nullptr;
}

void TranscriptTabView::setSeekTarget(std::optional<double> seconds)
{
    // Also ends an echo: newOwnPage() stores the view's value before emitting, so a listener that
    // sets the same value again stops here.
    if (seconds == m_seekTarget)
        return;
    m_seekTarget = seconds;
    if (TranscriptView* view = transcriptView())
        view->setSeekTarget(seconds);
}

QWidget* TranscriptTabView::newOwnPage(Content, QWidget* pages)
{
    m_transcript = new TranscriptView(*m_item, m_player, m_library.settings(), m_seekTarget, pages);
    connect(m_transcript, &TranscriptView::seekTargetChanged, this, [this](std::optional<double> seconds) {
        m_seekTarget = seconds;
        emit seekTargetChanged(seconds);
    });
    return m_transcript;
}
