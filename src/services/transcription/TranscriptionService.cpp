/*
 * Runs a transcription as coroutines on the main thread: the source becomes an audio file, an
 * engine is reused or loaded, the engine works in the background, and its posted reports are
 * drained before the outcome goes to the caller. The loaded engine and its variant name are kept
 * between runs and change together. An exported audio file belongs to its run, which removes it on
 * success, failure and cancellation. Files left by runs that never got that far are swept
 * separately, by name, owner and age.
 */
#include "services/transcription/TranscriptionService.h"

#include "library/items/VideoItem.h"
#include "platform/media/AudioTrackExport.h"
#include "platform/media/MediaError.h"
#include "platform/tasks/Background.h"
#include "platform/tasks/CancellableWait.h"
#include "platform/tasks/MainThread.h"
#include "services/transcription/WhisperSpeechEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace {

WorkProgress modelDownload(double fraction)
{
    // NaN and infinity show as 0%, because casting them to int is undefined. Truncating keeps 100%
    // for a complete file: 0.999 gives 99%.
    const double percent = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) * 100.0 : 0.0;
    return WorkProgress::busy(QStringLiteral("Downloading model — %1%").arg(static_cast<int>(std::trunc(percent))));
}

SpeechEngine::DecodingSettings decodingSettings(const std::optional<QString>& language)
{
    SpeechEngine::DecodingSettings settings; // the defaults are this application's settings
    if (language)
        settings.language = language->toStdString();
    return settings;
}

// The engine's reports, posted from its threads, go out on the main thread
// in the order they were made while the service exists.
SpeechEngine::Callbacks forwardedToMainThread(QPointer<TranscriptionService> guard, ProgressHandler onProgress,
                                              TextSink onLiveText, TranscriptionService::SegmentsHandler onSegments,
                                              std::stop_token token)
{
    return {
        .onSegments =
            [guard, onSegments](const QList<TranscriptSegment>& batch) {
                // The batch is copied because the engine's reference may not outlast the call. The
                // guard is tested inside the posted lambda, on the service's own thread, since a
                // test on the engine's thread could race with the service's destruction.
                postToMainThread([guard, onSegments, batch] {
                    if (guard && onSegments)
                        onSegments(batch);
                });
            },
        .onWindow =
            [guard, onProgress, onLiveText](const SpeechEngine::WindowProgress& window) {
                postToMainThread([guard, onProgress, onLiveText, window] {
                    if (!guard)
                        return;
                    report(onLiveText, window.text);
                    report(onProgress, WorkProgress::at(window.fraction));
                });
            },
        .stop = std::move(token),
    };
}

// Hands each batch on, noting how far into the audio the segments reach.
TranscriptionService::SegmentsHandler notingReach(TranscriptionService::SegmentsHandler onSegments,
                                                  std::shared_ptr<std::optional<double>> reach)
{
    return [onSegments = std::move(onSegments), reach = std::move(reach)](const QList<TranscriptSegment>& batch) {
        // The first segment sets the value through value_or and later ones can only raise it: ends
        // of 4.0, 9.5 and 9.0 leave 9.5. This runs on the main thread, as the handler is called
        // from a posted report.
        for (const TranscriptSegment& segment : batch)
            *reach = std::max(reach->value_or(segment.end), segment.end);
        if (onSegments)
            onSegments(batch);
    };
}

// Lets every report the engine's threads posted before the run ended go out
// first: they were queued before this turn of the event loop.
QCoro::Task<> deliverPostedReports()
{
    // No stop token is involved, so a cancelled run drains its reports as well.
    CancellableWait delivered;
    postToMainThread(delivered.completer());
    co_await delivered;
}

} // namespace

TranscriptionService::TranscriptionService(QObject* parent)
    : TranscriptionService(std::make_unique<WhisperModelLoader>(), parent)
{
}

TranscriptionService::TranscriptionService(std::unique_ptr<SpeechEngineLoader> loader, QObject* parent)
    : QObject(parent)
    , m_loader(std::move(loader))
{
}

TranscriptionService::~TranscriptionService() = default;

QString TranscriptionService::temporaryAudioPath()
{
    // The upper-case UUID is part of a contract: removeLeftoverAudio() matches only A-F in
    // capitals, so the two must change together.
    return QDir::tempPath() + QStringLiteral("/skimwell-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".m4a");
}

int TranscriptionService::removeLeftoverAudio(const QString& folder, const QDateTime& startedAt)
{
    static const QRegularExpression ownName(QRegularExpression::anchoredPattern(
        QStringLiteral("skimwell-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a")));
    int removed = 0;
    // The wildcard only narrows the listing, as it would also let "skimwell-notes.m4a" through;
    // the anchored expression decides.
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("skimwell-*.m4a")}, QDir::Files | QDir::System | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        // A link is never anyone's leftover, whatever it points at.
        if (entry.isSymLink() || !ownName.match(entry.fileName()).hasMatch())
            continue;
        // A file changed exactly at startedAt is kept, as it may belong to a run under way.
        if (!entry.isFile() || entry.ownerId() != uint(::getuid()) || entry.lastModified() >= startedAt)
            continue;
        if (QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

QCoro::Task<TranscriptionResult> TranscriptionService::transcribe(QUrl audioURL, QString variant,
                                                                  std::optional<QString> language,
                                                                  ProgressHandler onProgress, TextSink onLiveText,
                                                                  SegmentsHandler onSegments, std::stop_token token)
{
    const QString source = audioURL.toLocalFile();
    // For an audio file this is the source path itself, which removeTemporaryAudio() relies on to
    // leave the user's file alone.
    const QString prepared = co_await prepareAudio(source, onProgress, token);

    std::shared_ptr<SpeechEngine> engine;
    try {
        engine = co_await ensureModel(variant, onProgress, token);
        // Loading takes no stop token, so a stop requested meanwhile is noticed here, before the
        // engine starts.
        throwIfCancelled(token);
    } catch (...) {
        removeTemporaryAudio(prepared, source);
        throw;
    }

    report(onProgress, WorkProgress::at(0));
    const auto reach = std::make_shared<std::optional<double>>();
    // The lambda holds its own reference to the engine and copies of the path and settings, so the
    // background work does not depend on the service's members.
    auto run = [engine, prepared, settings = decodingSettings(language),
                callbacks = forwardedToMainThread(this, onProgress, onLiveText, notingReach(onSegments, reach),
                                                  token)] {
        return engine->transcribe(prepared, settings, callbacks);
    };

    QElapsedTimer clock;
    clock.start();
    SpeechEngine::Result found;
    // The error is stored rather than handled in the catch block, because co_await is not allowed
    // there and the reports must be drained before it is rethrown.
    std::exception_ptr failure;
    try {
        found = co_await runInBackground(std::move(run));
    } catch (...) {
        failure = std::current_exception();
    }
    // Taken before the drain, so time spent waiting for the event loop does not count as
    // transcription.
    const double wallClockSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    removeTemporaryAudio(prepared, source);
    co_await deliverPostedReports();
    if (failure)
        std::rethrow_exception(failure);
    throwIfCancelled(token); // what a stopped engine returned is dropped
    report(onProgress, WorkProgress::at(1));

    TranscriptionResult result;
    result.language = std::move(found.language);
    result.wallClockSeconds = wallClockSeconds;
    // Complete only because the posted batches were delivered above; reading it before the drain
    // could miss the last segments.
    result.audioSeconds = *reach;
    co_return result;
}

QCoro::Task<QString> TranscriptionService::prepareAudio(QString source, ProgressHandler onProgress,
                                                       std::stop_token token)
{
    if (VideoItem::isAudioFileName(source))
        co_return source;
    report(onProgress, WorkProgress::busy(QStringLiteral("Extracting audio…")));
    // A file whose audio cannot be opened fails with the media error as it
    // is; only a failed export is reported as one.
    auto openTrack = [source] { AudioTrackExport::openAudioTrack(source); };
    try {
        co_await runInBackground(std::move(openTrack));
    } catch (const MediaError& error) {
        if (error.kind() == MediaError::Kind::noAudioTrack)
            throw TranscriptionServiceError::noAudioTrack();
        throw;
    }
    // The path is chosen before the export starts, so that the handlers below can remove a partly
    // written file. The caller never learns the path when this method throws.
    const QString destination = temporaryAudioPath();
    auto exportAudio = [source, destination, token] { AudioTrackExport::exportToM4a(source, destination, token); };
    try {
        co_await runInBackground(std::move(exportAudio));
    } catch (const MediaError& error) {
        QFile::remove(destination);
        if (error.kind() == MediaError::Kind::noAudioTrack)
            throw TranscriptionServiceError::noAudioTrack();
        throw TranscriptionServiceError::audioExtractionFailed(error.message());
    } catch (...) {
        QFile::remove(destination);
        throw;
    }
    co_return destination;
}

QCoro::Task<std::shared_ptr<SpeechEngine>> TranscriptionService::ensureModel(QString variant,
                                                                             ProgressHandler onProgress,
                                                                             std::stop_token token)
{
    // An engine whose model file changed under it is loaded again.
    if (m_engine && m_loadedModel == variant && m_engine->modelUnchanged()) {
        // co_return of a member moves it out with this compiler: hand back a copy.
        std::shared_ptr<SpeechEngine> loaded = m_engine;
        co_return loaded;
    }
    // Dropped before loading, so the service does not hold the old model in memory beside the new
    // one, and a failed load leaves loadedModel() empty rather than naming an engine that is gone.
    m_engine.reset();
    m_loadedModel.reset();
    // A model file on disk that no longer loads is fetched again, once.
    std::shared_ptr<SpeechEngine> engine = co_await loadModel(variant, onProgress, token, true);
    // Null means the damaged file was removed. The second call may not retry, so a load failure
    // there is thrown instead of giving null again.
    if (!engine)
        engine = co_await loadModel(variant, onProgress, token, false);
    m_engine = engine;
    m_loadedModel = variant;
    co_return engine;
}

QCoro::Task<std::shared_ptr<SpeechEngine>> TranscriptionService::loadModel(QString variant,
                                                                           ProgressHandler onProgress,
                                                                           std::stop_token token, bool mayRetry)
{
    const QPointer<TranscriptionService> guard(this);
    // A report goes out at once on the main thread; one handed over from
    // another thread that lands after the download has ended would cover
    // "Loading model…", so it is dropped. A fraction is the file received.
    const auto downloading = std::make_shared<bool>(true);
    // Posted reports can outlive this coroutine, so the flag is shared on the heap. It is read and
    // written on the main thread only and needs no lock.
    ProgressHandler onReceived = [guard, onProgress, downloading](const WorkProgress& progress) {
        auto deliver = [guard, onProgress, downloading, progress] {
            // A fraction becomes text, 0.4 giving "Downloading model — 40%"; a report without one
            // passes through as it is.
            if (guard && *downloading)
                report(onProgress, progress.fraction ? modelDownload(*progress.fraction) : progress);
        };
        if (isMainThread())
            deliver();
        else
            postToMainThread(std::move(deliver));
    };
    QString modelPath;
    try {
        modelPath = co_await m_loader->downloadModel(variant, std::move(onReceived), token);
    } catch (...) {
        *downloading = false;
        // Cleared before the rethrow too, so a late report cannot appear after the failure.
        throw;
    }
    *downloading = false;
    report(onProgress, WorkProgress::busy(QStringLiteral("Loading model…")));
    try {
        co_return co_await m_loader->create(modelPath);
    } catch (...) {
        // The order of the operands matters: discardDamagedModel() must run even when no retry is
        // allowed, so that a damaged file does not stay on disk. The bare throw passes on the
        // original load error.
        if (!m_loader->discardDamagedModel(modelPath, std::current_exception()) || !mayRetry)
            throw;
    }
    co_return std::shared_ptr<SpeechEngine>();
}

void TranscriptionService::removeTemporaryAudio(const QString& prepared, const QString& source)
{
    // Equal paths mean nothing was exported and the file is the user's own.
    if (prepared != source)
        QFile::remove(prepared);
}
