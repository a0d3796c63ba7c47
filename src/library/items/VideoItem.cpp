/*
 * Holds one library item's state and turns changes of it into notifications. The setters go
 * through `assign`, which stores the value and, if it differs, takes a new revision, tells the
 * list observer and then emits the signals. `appendSegments` does this work itself, because it
 * announces inserted rows run by run. Streamed summary text must first pass a throttle, and the
 * media kind is worked out from the source on demand and cached until the source changes.
 */
#include "library/items/VideoItem.h"

#include "library/text/TextTrimming.h"
#include "library/text/TimeFormatting.h"
#include "library/text/UuidText.h"
#include "platform/tasks/TaskHandle.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

#include <algorithm>
#include <atomic>

namespace {

// The transcript's order. Only ever applied through stable sorting and
// upper bounds, so segments that start together keep the order they came in.
bool startsEarlier(const TranscriptSegment& a, const TranscriptSegment& b)
{
    return a.start < b.start;
}

VideoItemStage initialStage(const VideoItemSource& source)
{
    return source.isRemote() ? VideoItemStage::downloading() : VideoItemStage::transcribing();
}

} // namespace

VideoItem::VideoItem(const Source& source, const QString& title, QUuid id, QDateTime addedAt, QObject* parent)
    : QObject(parent)
    , m_fields{.id = id, .title = title, .addedAt = std::move(addedAt)}
    , m_source(source)
    , m_stage(initialStage(source))
{
    // A local file is its own audio, so transcription can start from it at once; a remote item has
    // no audio URL yet.
    if (!source.isRemote())
        m_audioURL = source.fileURL();
}

// Takes the stage as given instead of deriving it from the source, and marks the item as saved
// with its artifacts still to be read.
VideoItem::VideoItem(const Restored& restored, QObject* parent)
    : QObject(parent)
    , m_fields(restored.fields)
    , m_source(restored.source)
    , m_thumbnail(restored.thumbnail)
    , m_stage(restored.stage)
    , m_isPersisted(true)
    , m_needsArtifactLoad(true)
{
}

QString VideoItem::idString() const
{
    return UuidText::upper(m_fields.id);
}

// One atomic counter serves all items, so changes to different items get different revisions too;
// the first is 1.
quint64 VideoItem::nextRevision()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

// An equal value causes no new revision and no signal. Otherwise the revision and the list are
// brought up to date before the signals, so receivers find both current. `signal` may be null, as
// for the thumbnail, which is announced through `shownFieldChanged` alone.
template<typename T>
void VideoItem::assign(T& field, const T& value, void (VideoItem::*signal)(), bool shown)
{
    const bool differs = !(field == value);
    field = value;
    if (differs) {
        m_revision = nextRevision();
        tellList(signal == &VideoItem::stageChanged);
        if (signal)
            emit(this->*signal)();
        if (shown)
            emit shownFieldChanged();
    }
}

// Before any receiver of the item's signals, so they find the list current.
void VideoItem::tellList(bool stageChanged)
{
    if (!m_listObserver)
        return;
    if (stageChanged)
        m_listObserver->itemStageChanged(*this);
    m_listObserver->itemChanged(*this);
}

void VideoItem::setSource(const Source& source)
{
    // The list asks for the media kind while `assign` is still running, so a kind cached from the
    // old source would go into its counts.
    if (!(m_source == source))
        m_mediaKind.reset(); // before the change is announced
    assign(m_source, source, &VideoItem::sourceChanged, true);
}
void VideoItem::setTitle(const QString& title) { assign(m_fields.title, title, &VideoItem::titleChanged, true); }
void VideoItem::setDurationSeconds(std::optional<double> seconds)
{
    assign(m_fields.durationSeconds, seconds, &VideoItem::durationSecondsChanged, true);
}
void VideoItem::setThumbnail(const Thumbnail& thumbnail) { assign(m_thumbnail, thumbnail, nullptr, true); }
void VideoItem::setStage(const Stage& stage) { assign(m_stage, stage, &VideoItem::stageChanged, true); }
void VideoItem::setSegments(const QList<TranscriptSegment>& segments)
{
    assign(m_segments, segments, &VideoItem::segmentsChanged);
}
void VideoItem::appendSegments(const QList<TranscriptSegment>& segments)
{
    QList<TranscriptSegment> batch = segments;
    std::stable_sort(batch.begin(), batch.end(), startsEarlier);
    // Taken once for the whole batch and before the first signal, so receivers of each run see the
    // new revision; an empty batch takes one as well.
    m_revision = nextRevision();
    // Each run of the batch that falls between the same two rows goes in at
    // once and is announced while the list is as the signal says.
    auto next = batch.cbegin();
    // With rows starting at 0 and 5 and a batch of 5, 1, 3, sorting gives 1, 3, 5. The run 1, 3
    // goes in at row 1 and is announced as (1, 2); the new 5 then goes behind the old one and is
    // announced as (4, 1).
    while (next != batch.cend()) {
        const auto at = std::upper_bound(m_segments.cbegin(), m_segments.cend(), *next, startsEarlier);
        const qsizetype first = at - m_segments.cbegin();
        // The lower bound ends the run before a segment that starts together with the row at `at`,
        // since that segment belongs behind the row, not in front of it.
        const auto end = at == m_segments.cend() ? batch.cend()
                                                 : std::lower_bound(next + 1, batch.cend(), *at, startsEarlier);
        // Opens the gap in one step, so later rows shift once per run. Inserting invalidates `at`,
        // which is why the row index and the end of the run are worked out before.
        m_segments.insert(first, end - next, TranscriptSegment{});
        std::copy(next, end, m_segments.begin() + first);
        emit segmentsInserted(first, end - next);
        next = end;
    }
    tellList(false);
}
void VideoItem::setLiveText(const QString& text) { assign(m_liveText, text, &VideoItem::liveTextChanged); }
void VideoItem::setDetectedLanguage(const std::optional<QString>& language)
{
    assign(m_fields.detectedLanguage, language, &VideoItem::detectedLanguageChanged);
}
void VideoItem::setSummaryText(const QString& text)
{
    // A whole text bypasses the throttle and also resets it, so the first piece of the next stream
    // is shown at once.
    m_summaryStream.reset();
    assign(m_summaryText, text, &VideoItem::summaryTextChanged);
}
void VideoItem::streamSummaryText(const QString& textSoFar)
{
    // A piece that is not admitted is not stored either: the summary text stays at the last one
    // shown until a later piece passes or `setSummaryText` sets the whole.
    if (m_summaryStream.admit())
        assign(m_summaryText, textSoFar, &VideoItem::summaryTextChanged);
}
void VideoItem::setTranscriptionStats(const std::optional<QString>& stats)
{
    assign(m_fields.transcriptionStats, stats, &VideoItem::transcriptionStatsChanged);
}
void VideoItem::setWhisperModel(const std::optional<QString>& model)
{
    assign(m_fields.whisperModel, model, &VideoItem::whisperModelChanged);
}
void VideoItem::setSummaryProvider(const std::optional<QString>& provider)
{
    assign(m_fields.summaryProvider, provider, &VideoItem::summaryProviderChanged);
}
void VideoItem::setSummaryModel(const std::optional<QString>& model)
{
    assign(m_fields.summaryModel, model, &VideoItem::summaryModelChanged);
}
void VideoItem::setStarred(bool starred) { assign(m_isStarred, starred, &VideoItem::isStarredChanged, true); }

MediaKind VideoItem::mediaKind() const
{
    if (!m_mediaKind)
        m_mediaKind = mediaKindOf(m_source);
    return *m_mediaKind;
}

MediaKind VideoItem::mediaKindOf(const Source& source)
{
    switch (source.kind()) {
    case Source::Kind::youtube:
        return MediaKind::video;
    case Source::Kind::podcastEpisode:
        return MediaKind::audio;
    case Source::Kind::localFile:
        break;
    }
    // Only the name decides for a local file, and one that is not recognised as audio counts as
    // video.
    return isAudioFileName(source.fileURL().path()) ? MediaKind::audio : MediaKind::video;
}

bool VideoItem::isAudioFileName(const QString& fileName)
{
    // `suffix` is what follows the last dot, so "talk.part1.MP3" is looked up as "mp3".
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix.isEmpty())
        return false;
    // The list's filters ask for every item on every change: the MIME
    // database answers once per suffix and thread.
    thread_local QHash<QString, bool> answers;
    if (const auto known = answers.constFind(suffix); known != answers.cend())
        return *known;
    static const QMimeDatabase database;
    // Matching by extension needs just a name, so the answer does not depend on the file existing
    // or on its content.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + suffix, QMimeDatabase::MatchExtension);
    bool isAudio = false;
    if (type.isValid()) {
        // The ancestors are checked too, so a type that is not itself named "audio/" but derives
        // from one that is counts as audio.
        const QStringList names = QStringList{type.name()} + type.allAncestors();
        isAudio = std::any_of(names.cbegin(), names.cend(),
                              [](const QString& name) { return name.startsWith(QStringLiteral("audio/")); });
    }
    answers.insert(suffix, isAudio);
    return isAudio;
}

// Gives one line per segment, its start time in brackets before the trimmed text, with no newline
// after the last; without segments the result is empty.
QString VideoItem::transcriptText() const
{
    QStringList lines;
    lines.reserve(m_segments.size());
    for (const TranscriptSegment& segment : m_segments)
        lines.append(QStringLiteral("[") + TimeFormatting::clock(segment.start) + QStringLiteral("] ")
                     + TextTrimming::trimmedSpacesAndTabs(segment.text));
    return lines.join(u'\n');
}
