#pragma once

#include "library/items/MediaKind.h"
#include "library/items/StreamedTextThrottle.h"
#include "library/items/TranscriptSegment.h"
#include "library/items/VideoItemFields.h"
#include "library/items/VideoItemSource.h"
#include "library/items/VideoItemStage.h"
#include "library/items/VideoItemThumbnail.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

class TaskHandle;

/// One entry of the library, confined to the main thread.
///
/// Observed fields announce a change through their own signal (the
/// thumbnail, which only a row shows, through `shownFieldChanged()` alone);
/// assigning a value equal to the current one announces nothing.
/// A new segment list announces `segmentsChanged()`; a batch sorted into the
/// list announces only the rows it added, through `segmentsInserted()`, so a
/// view adds those rows instead of comparing lists. Plain fields (`audioURL`,
/// `isPersisted`, `needsArtifactLoad`, `sourceBookmark`) never announce.
/// `revision` moves on every change of any field, plain ones included.
///
/// The segment list is the transcript: a transcription streams its batches
/// into it, and what it holds at the end is what is written and kept.
class VideoItem : public QObject
{
    Q_OBJECT
public:
    using Source = VideoItemSource;
    using Stage = VideoItemStage;
    using Thumbnail = VideoItemThumbnail;

    /// A new item; its stage and audio file follow from the source.
    VideoItem(const Source& source, const QString& title, QUuid id = QUuid::createUuid(),
              QDateTime addedAt = QDateTime::currentDateTimeUtc(), QObject* parent = nullptr);

    struct Restored {
        VideoItemFields fields;
        Source source;
        Stage stage;
        Thumbnail thumbnail;
    };
    /// An item read back from the manifest: persisted, its files not yet read.
    explicit VideoItem(const Restored& restored, QObject* parent = nullptr);

    /// The list that holds the item, told of its changes directly, each
    /// before the signals that announce it go to any receiver (a batch of
    /// segments: once it is all in): a library of 10,000 items would
    /// otherwise open with two connections an item.
    class ListObserver
    {
    public:
        /// After any observed field changed.
        virtual void itemChanged(VideoItem& item) = 0;
        /// After the stage changed, before `itemChanged()`.
        virtual void itemStageChanged(VideoItem& item) = 0;

    protected:
        ~ListObserver() = default;
    };
    /// One list at a time; null when the item is in none.
    void setListObserver(ListObserver* observer) { m_listObserver = observer; }
    ListObserver* listObserver() const { return m_listObserver; }

    /// The fields as they are stored.
    const VideoItemFields& storedFields() const { return m_fields; }
    QUuid id() const { return m_fields.id; }
    /// The id in the upper-case form that names the item's folder.
    QString idString() const;
    QDateTime addedAt() const { return m_fields.addedAt; }

    const Source& source() const { return m_source; }
    void setSource(const Source& source);
    QString title() const { return m_fields.title; }
    void setTitle(const QString& title);
    std::optional<double> durationSeconds() const { return m_fields.durationSeconds; }
    void setDurationSeconds(std::optional<double> seconds);
    const Thumbnail& thumbnail() const { return m_thumbnail; }
    void setThumbnail(const Thumbnail& thumbnail);
    const Stage& stage() const { return m_stage; }
    void setStage(const Stage& stage);
    const QList<TranscriptSegment>& segments() const { return m_segments; }
    /// Replaces the list; announces `segmentsChanged()` when it differs.
    void setSegments(const QList<TranscriptSegment>& segments);
    /// Sorts a batch into a list kept in order of start time. The one rule
    /// for segments that start at the same time: they stay in the order they
    /// arrived, so a batch's rows go after the rows already there and keep
    /// their order among themselves. Announces each run of adjacent new rows
    /// through `segmentsInserted()`, in order.
    void appendSegments(const QList<TranscriptSegment>& segments);
    QString liveText() const { return m_liveText; }
    void setLiveText(const QString& text);
    std::optional<QString> detectedLanguage() const { return m_fields.detectedLanguage; }
    void setDetectedLanguage(const std::optional<QString>& language);
    QString summaryText() const { return m_summaryText; }
    /// The whole text (or none); the next streamed text is shown at once.
    void setSummaryText(const QString& text);
    /// The text of a summary streaming in, so far: shown at most every
    /// 0.25 s, the first at once; a text that comes sooner is dropped.
    void streamSummaryText(const QString& textSoFar);
    std::optional<QString> transcriptionStats() const { return m_fields.transcriptionStats; }
    void setTranscriptionStats(const std::optional<QString>& stats);
    std::optional<QString> whisperModel() const { return m_fields.whisperModel; }
    void setWhisperModel(const std::optional<QString>& model);
    std::optional<QString> summaryProvider() const { return m_fields.summaryProvider; }
    void setSummaryProvider(const std::optional<QString>& provider);
    std::optional<QString> summaryModel() const { return m_fields.summaryModel; }
    void setSummaryModel(const std::optional<QString>& model);
    bool isStarred() const { return m_isStarred; }
    void setStarred(bool starred);

    // Plain fields.
    std::optional<QUrl> audioURL() const { return m_audioURL; }
    void setAudioURL(const std::optional<QUrl>& url) { setPlain(m_audioURL, url); }
    bool isPersisted() const { return m_isPersisted; }
    void setPersisted(bool persisted) { setPlain(m_isPersisted, persisted); }
    bool needsArtifactLoad() const { return m_needsArtifactLoad; }
    /// Segments held, or files not read yet: a restored item keeps its
    /// transcript on disk until it is shown.
    bool hasTranscript() const { return !m_segments.isEmpty() || m_needsArtifactLoad; }
    void setNeedsArtifactLoad(bool needs) { setPlain(m_needsArtifactLoad, needs); }
    std::optional<QByteArray> sourceBookmark() const { return m_sourceBookmark; }
    void setSourceBookmark(const std::optional<QByteArray>& bookmark) { setPlain(m_sourceBookmark, bookmark); }

    /// Unique across all items of this run; a new value after every change of
    /// any field. Lets a copy of the item's state tell whether it is current.
    quint64 revision() const { return m_revision; }
    /// The item's running processing task, kept so that it can be cancelled.
    std::shared_ptr<TaskHandle> pipelineTask() const { return m_pipelineTask; }
    void setPipelineTask(std::shared_ptr<TaskHandle> task) { m_pipelineTask = std::move(task); }

    /// Whether a file name's lower-cased extension names an audio type.
    static bool isAudioFileName(const QString& fileName);

    /// Video for YouTube, audio for podcast episodes; for a local file audio
    /// when its lower-cased extension names an audio type. Worked out once per
    /// source: the lists and counts ask it of every item on every change.
    MediaKind mediaKind() const;
    /// One "[m:ss] text" line per segment, joined by line breaks.
    QString transcriptText() const;

signals:
    void sourceChanged();
    void titleChanged();
    void durationSecondsChanged();
    void stageChanged();
    /// The segment list was replaced.
    void segmentsChanged();
    /// Rows [first, first + count) of `segments()` are new; the rows around
    /// them are the ones the list held before, in the same order.
    void segmentsInserted(qsizetype first, qsizetype count);
    void liveTextChanged();
    void detectedLanguageChanged();
    void summaryTextChanged();
    void transcriptionStatsChanged();
    void whisperModelChanged();
    void summaryProviderChanged();
    void summaryModelChanged();
    void isStarredChanged();
    /// The source, title, duration, thumbnail, stage or star changed: what a
    /// row of the item list shows or is filtered by. Right after that field's
    /// own signal.
    void shownFieldChanged();

private:
    template<typename T>
    void assign(T& field, const T& value, void (VideoItem::*signal)(), bool shown = false);
    template<typename T>
    void setPlain(T& field, const T& value)
    {
        field = value;
        m_revision = nextRevision();
    }
    void tellList(bool stageChanged);
    static quint64 nextRevision();
    static MediaKind mediaKindOf(const Source& source);

    VideoItemFields m_fields;
    Source m_source;
    mutable std::optional<MediaKind> m_mediaKind; // of m_source, once asked
    Thumbnail m_thumbnail;
    Stage m_stage;
    QList<TranscriptSegment> m_segments;
    QString m_liveText;
    QString m_summaryText;
    StreamedTextThrottle m_summaryStream;
    bool m_isStarred = false;

    std::optional<QUrl> m_audioURL;
    bool m_isPersisted = false;
    bool m_needsArtifactLoad = false;
    std::optional<QByteArray> m_sourceBookmark;
    std::shared_ptr<TaskHandle> m_pipelineTask;
    ListObserver* m_listObserver = nullptr;
    quint64 m_revision = nextRevision();
};
