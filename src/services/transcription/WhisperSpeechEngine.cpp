/*
 * Connects the transcription service to the Whisper engine. The loader settles where a variant's
 * model file lives, has it fetched when needed and builds an engine from it in the background; the
 * engine wrapper decodes the audio and translates segments and window reports into the library's
 * types. The loader remembers which paths it has just fetched, so that after a failed load it can
 * tell a bad download from an older file that has gone bad.
 */
#include "services/transcription/WhisperSpeechEngine.h"

#include "BuildSettings.h"
#include "engines/whisper/ModelFile.h"
#include "engines/whisper/ModelVariant.h"
#include "engines/whisper/WhisperEngine.h"
#include "engines/whisper/WhisperModel.h"
#include "library/folder/LibraryLocation.h"
#include "platform/media/AudioDecoder.h"
#include "platform/tasks/Background.h"

#include <QFile>
#include <QFileInfo>

namespace {

QList<TranscriptSegment> converted(const std::vector<whisper::Segment>& segments)
{
    QList<TranscriptSegment> result;
    result.reserve(static_cast<qsizetype>(segments.size()));
    for (const whisper::Segment& segment : segments)
        result.append({segment.start, segment.end, QString::fromStdString(segment.text)});
    return result;
}

} // namespace

WhisperSpeechEngine::WhisperSpeechEngine(std::unique_ptr<whisper::WhisperEngine> engine)
    : m_engine(std::move(engine))
{
}

WhisperSpeechEngine::~WhisperSpeechEngine() = default;

SpeechEngine::Result WhisperSpeechEngine::transcribe(const QString& audioPath, const DecodingSettings& settings,
                                                     const Callbacks& callbacks)
{
    // The whole file is decoded into memory before the engine starts: an hour at 16,000 samples a
    // second is 57.6 million floats, about 230 MB.
    const std::vector<float> samples = AudioDecoder::decodeMono16k(audioPath, callbacks.stop);
    // The engine calls one callback at a time and none after it returns.
    whisper::TranscribeCallbacks engineCallbacks{
        .onSegments = {},
        .onWindow = {},
        .stop = callbacks.stop,
    };
    // The engine's callback stays empty when the caller gave none, since a wrapper around an empty
    // std::function would throw when called.
    if (callbacks.onSegments) {
        engineCallbacks.onSegments = [&callbacks](const std::vector<whisper::Segment>& found) {
            callbacks.onSegments(converted(found));
        };
    }
    if (callbacks.onWindow) {
        engineCallbacks.onWindow = [&callbacks](const whisper::WindowProgress& window) {
            callbacks.onWindow({QString::fromStdString(window.text), window.fraction});
        };
    }
    const std::vector<whisper::TranscriptionResult> chunks = m_engine->transcribe(samples, settings, engineCallbacks);
    Result found;
    // A run without chunks has no language to report, and front() on an empty vector is undefined.
    if (!chunks.empty())
        found.language = QString::fromStdString(chunks.front().language);
    return found;
}

bool WhisperSpeechEngine::modelUnchanged() const
{
    return m_engine->model().fileUnchanged();
}

WhisperModelLoader::WhisperModelLoader()
    : WhisperModelLoader(Configuration{ModelHubClient::defaultBaseURL(),
                                       QString::fromUtf8(BuildSettings::speechModelRepository),
                                       LibraryLocation::modelsDirectory().toLocalFile()})
{
}

// The hub is built from the member, not from the parameter, which has been moved from by then.
// This needs m_configuration to stay declared before m_hub.
WhisperModelLoader::WhisperModelLoader(Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_hub(m_configuration.hubBaseURL)
{
}

QString WhisperModelLoader::modelPath(const QString& variant) const
{
    const QString file = QString::fromStdString(whisper::modelFileName(variant.toStdString()));
    return m_configuration.modelsDirectory + '/' + m_configuration.repository + '/' + file;
}

QCoro::Task<QString> WhisperModelLoader::downloadModel(QString variant, ProgressHandler onProgress,
                                                       std::stop_token token)
{
    const QString path = modelPath(variant);
    // Forgets an earlier fetch first, so the mark stays off if this call throws or finds the file
    // already usable.
    m_justDownloaded.remove(path);
    ListedModelFile model(m_hub, m_configuration.repository, QFileInfo(path).fileName(), path,
                          m_configuration.limits);
    bool fetched = false;
    try {
        fetched = co_await model.ensure(std::move(onProgress), token);
    } catch (const DownloadError& failure) {
        // The item's message says which download failed, then why.
        throw DownloadError(QStringLiteral("Could not download the speech model: ") + failure.message(),
                            failure.httpStatus());
    }
    if (fetched)
        m_justDownloaded.insert(path);
    co_return path;
}

bool WhisperModelLoader::discardDamagedModel(const QString& modelPath, std::exception_ptr loadError)
{
    // Reads and clears the mark in one step, whatever the error turns out to be.
    const bool justDownloaded = m_justDownloaded.remove(modelPath);
    try {
        std::rethrow_exception(loadError);
    } catch (const whisper::ModelFileError&) {
        QFile::remove(modelPath);
        // Both cases remove the file, but only one that was already on disk is worth fetching
        // again; a fresh download that fails would probably fail the same way.
        return !justDownloaded;
    } catch (...) {
        // Memory and other failures say nothing about the file: it stays.
    }
    return false;
}

QCoro::Task<std::shared_ptr<SpeechEngine>> WhisperModelLoader::create(QString modelPath)
{
    // The path is captured by value because the lambda runs on another thread.
    auto load = [modelPath]() -> std::shared_ptr<SpeechEngine> {
        return std::make_shared<WhisperSpeechEngine>(whisper::WhisperEngine::create(modelPath.toStdString()));
    };
    std::shared_ptr<SpeechEngine> engine = co_await runInBackground(std::move(load));
    co_return engine;
}
