/*
 * Shows an item's transcript, a placeholder or a failure page, and carries the seek target between
 * the transcript and the owner of this tab. The item's changed signal runs refresh(), which
 * replaces the view only when contentFor() gives another kind of content. The seek target is also
 * kept here, so it outlives the view: setSeekTarget() passes it down, and the view's
 * seekTargetChanged brings it back up.
 */
#include "views/TranscriptTabView.h"

#include "library/VideoItem.h"
#include "library/VideoLibrary.h"
#include "views/ContentSwap.h"
#include "views/EmptyStateView.h"
#include "views/FailureView.h"
#include "views/TranscriptView.h"

#include <QVBoxLayout>

using Kind = VideoItemStage::Kind;

TranscriptTabView::TranscriptTabView(VideoLibrary& library, std::shared_ptr<VideoItem> item, AudioPlayer& player,
                                     std::optional<double> seekTarget, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_item(std::move(item))
    , m_player(player)
    , m_seekTarget(seekTarget)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(m_item.get(), &VideoItem::changed, this, &TranscriptTabView::refresh);
    refresh();
}

TranscriptTabView::Content TranscriptTabView::contentFor(const VideoItem& item)
{
    // The order of the tests matters. A failed item with 12 segments shows them as a transcript,
    // while one with none shows the failure even if it has live text. Downloading is tested before
    // the text, so segments already present stay hidden during that stage.
    const Kind kind = item.stage().kind();
    if (kind == Kind::failed && item.segments().isEmpty())
        return Content::failure;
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
    // m_content tells the type of m_view, so this cast relies on refresh() setting both together.
    return m_content == Content::transcript ? static_cast<TranscriptView*>(m_view) : nullptr;
}

void TranscriptTabView::setSeekTarget(std::optional<double> seconds)
{
    // An unchanged value stops here, so an owner that hands back a target the view has just
    // reported causes no further round.
    if (seconds == m_seekTarget)
        return;
    // Stored even when no transcript is on screen; makeView() gives it to the next one.
    m_seekTarget = seconds;
    if (TranscriptView* view = transcriptView())
        view->setSeekTarget(seconds);
}

void TranscriptTabView::refresh()
{
    const Content content = contentFor(*m_item);
    if (!m_view || content != m_content) {
        m_content = content;
        ContentSwap::replace(*layout(), m_view, makeView(content));
    }
    if (m_content == Content::placeholder) {
        const ItemPlaceholder placeholder = placeholderFor(*m_item);
        static_cast<EmptyStateView*>(m_view)->setContent(placeholder.symbol, placeholder.title,
                                                         placeholder.description);
    } else if (m_content == Content::failure) {
        static_cast<FailureView*>(m_view)->refresh();
    }
}

QWidget* TranscriptTabView::makeView(Content content)
{
    switch (content) {
    case Content::failure: {
        auto* view = new FailureView(m_library, m_item, this);
        connect(view, &FailureView::settingsRequested, this, &TranscriptTabView::settingsRequested);
        return view;
    }
    case Content::placeholder:
        return new EmptyStateView(this);
    case Content::transcript: {
        auto* view = new TranscriptView(*m_item, m_player, m_library.settings(), m_seekTarget, this);
        connect(view, &TranscriptView::seekTargetChanged, this, [this](std::optional<double> seconds) {
            // Stored before the signal goes out, so a slot that calls setSeekTarget() with this
            // value finds it unchanged.
            m_seekTarget = seconds;
            emit seekTargetChanged(seconds);
        });
        return view;
    }
    }
    return nullptr;
}
