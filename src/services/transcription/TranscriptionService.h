#pragma once

#include "platform/tasks/WorkProgress.h"
#include "services/transcription/SpeechEngine.h"
#include "services/transcription/TranscriptionResult.h"
#include "services/transcription/TranscriptionServiceError.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

/// Turns an audio or video file into a timed transcript on this computer.
/// A video file's audio is first exported to a temporary M4A file; the
/// chosen speech model is fetched and loaded once and kept for later runs.
/// A video whose audio cannot be opened fails with the media error as it
/// is; only a failed export is reported as one.
/// Confined to the main thread; one run at a time.
class TranscriptionService : public QObject
{
    Q_OBJECT
public:
    /// Receives each batch of newly found segments, in the order the engine
    /// found them: the batches are the transcript, which the result does not repeat.
    using SegmentsHandler = std::function<void(const QList<TranscriptSegment>&)>;

    /// A service over the project's Whisper engine and the model hub.
    explicit TranscriptionService(QObject* parent = nullptr);
    explicit TranscriptionService(std::unique_ptr<SpeechEngineLoader> loader, QObject* parent = nullptr);
    ~TranscriptionService() override;

    /// Transcribes `audioURL` with the speech-model `variant`; no `language`
    /// detects it. Progress ("Extracting audio…", "Checking model…" for a
    /// model on disk, "Downloading model — 40%" only while one is fetched,
    /// "Loading model…", the fraction done: 0 as the engine starts, then at
    /// every window step, 1 once it has finished), the text of the window
    /// being decoded and the segment batches all reach the caller on the main
    /// thread before the run returns or throws; the result carries the
    /// language and the timings. Throws
    /// TranscriptionServiceError, the engine's or the download's error, or
    /// CancellationError.
    QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, QString variant, std::optional<QString> language,
                                                ProgressHandler onProgress, TextSink onLiveText,
                                                SegmentsHandler onSegments, std::stop_token token);

    /// The variant whose engine is loaded, if any.
    std::optional<QString> loadedModel() const { return m_loadedModel; }

    /// The name of the temporary file a video's audio is exported to.
    static QString temporaryAudioPath();

    /// Removes what runs that never finished (a quit during a transcription)
    /// left in `folder`: only regular files named as temporaryAudioPath()
    /// names them, owned by this user and last changed before `startedAt`
    /// (so not the file of a run under way). Links are never followed.
    /// Returns how many files went.
    static int removeLeftoverAudio(const QString& folder, const QDateTime& startedAt);

private:
    QCoro::Task<QString> prepareAudio(QString source, ProgressHandler onProgress, std::stop_token token);
    QCoro::Task<std::shared_ptr<SpeechEngine>> ensureModel(QString variant, ProgressHandler onProgress,
                                                           std::stop_token token);
    /// Fetches the model when missing and loads it; none when the file on
    /// disk was proven damaged, has been removed and `mayRetry` allows
    /// another go.
    QCoro::Task<std::shared_ptr<SpeechEngine>> loadModel(QString variant, ProgressHandler onProgress,
                                                         std::stop_token token, bool mayRetry);
    static void removeTemporaryAudio(const QString& prepared, const QString& source);

    std::unique_ptr<SpeechEngineLoader> m_loader;
    std::shared_ptr<SpeechEngine> m_engine;
    std::optional<QString> m_loadedModel;
};
