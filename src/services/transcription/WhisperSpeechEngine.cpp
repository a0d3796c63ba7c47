#include "services/transcription/WhisperSpeechEngine.h"

#include "engines/whisper/ModelFile.h"
#include "engines/whisper/ModelVariant.h"
#include "engines/whisper/WhisperEngine.h"
#include "engines/whisper/WhisperModel.h"
#include "library/LibraryLocation.h"
#include "platform/AudioDecoder.h"
#include "platform/Background.h"
#include "BuildSettings.h"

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

// ModelHubClient::isListedFile, off the main thread: it may read the whole file.
QCoro::Task<bool> isListedFile(const QString& path, const ModelHubClient::TreeEntry& entry, std::stop_token token)
{
    return runInBackground([path, entry] { return ModelHubClient::isListedFile(path, entry); }, std::move(token));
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
    const std::vector<float> samples = AudioDecoder::decodeMono16k(audioPath, callbacks.stop);
    Result transcript;
    // The engine calls one callback at a time and none after it returns.
    whisper::TranscribeCallbacks engineCallbacks{
        .onSegments =
            [&callbacks, &transcript](const std::vector<whisper::Segment>& found) {
                const QList<TranscriptSegment> batch = converted(found);
                transcript.segments.append(batch);
                if (callbacks.onSegments)
                    callbacks.onSegments(batch);
            },
        .onWindow = {},
        .stop = callbacks.stop,
    };
    if (callbacks.onWindow) {
        engineCallbacks.onWindow = [&callbacks](const whisper::WindowProgress& window) {
            callbacks.onWindow({QString::fromStdString(window.text), window.fraction});
        };
    }
    const std::vector<whisper::TranscriptionResult> chunks = m_engine->transcribe(samples, settings, engineCallbacks);
    if (!chunks.empty())
        transcript.language = QString::fromStdString(chunks.front().language);
    return transcript;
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

QCoro::Task<std::optional<ModelHubClient::TreeEntry>> WhisperModelLoader::listedEntry(QString file,
                                                                                      std::stop_token token)
{
    const std::optional<QUrl> listing = m_hub.listingURL(m_configuration.repository);
    if (!listing)
        co_return std::nullopt;
    const auto entries = co_await m_hub.listFiles(*listing, token);
    if (!entries)
        co_return std::nullopt;
    for (const ModelHubClient::TreeEntry& entry : *entries)
        if (entry.isFile() && entry.path == file && entry.size)
            co_return entry;
    co_return std::nullopt;
}

QCoro::Task<QString> WhisperModelLoader::downloadModel(QString variant, std::function<void(double)> onProgress,
                                                       std::stop_token token)
{
    const QString path = modelPath(variant);
    m_justDownloaded.remove(path);
    const QString file = QFileInfo(path).fileName();
    // Without a listing (no network) a file on disk is used as it is: loading
    // it checks its form.
    const std::optional<ModelHubClient::TreeEntry> listed = co_await listedEntry(file, token);
    if (QFileInfo(path).isFile()) {
        if (!listed)
            co_return path;
        const bool usable = co_await isListedFile(path, *listed, token);
        if (usable)
            co_return path;
        QFile::remove(path); // another length or content than the hub's
    }
    const std::optional<QUrl> url = m_hub.fileURL(m_configuration.repository, file);
    if (!url)
        throw DownloadError(QStringLiteral("The speech model's address is not valid."));
    std::optional<DownloadError> failure;
    try {
        co_await m_hub.download(*url, path, listed ? listed->size : std::nullopt, std::move(onProgress), token);
    } catch (const DownloadError& error) {
        failure = error;
    }
    if (!failure && listed) {
        const bool matches = co_await isListedFile(path, *listed, token);
        if (!matches) {
            QFile::remove(path);
            failure = DownloadError(QStringLiteral("The file does not match the model hub's listing."));
        }
    }
    if (failure) // the item's message says which download failed, then why
        throw DownloadError(QStringLiteral("Could not download the speech model: ") + failure->message(),
                            failure->httpStatus());
    m_justDownloaded.insert(path);
    co_return path;
}

bool WhisperModelLoader::discardDamagedModel(const QString& modelPath, std::exception_ptr loadError)
{
    const bool justDownloaded = m_justDownloaded.remove(modelPath);
    try {
        std::rethrow_exception(loadError);
    } catch (const whisper::ModelFileError&) {
        QFile::remove(modelPath);
        return !justDownloaded;
    } catch (...) {
        // Memory and other failures say nothing about the file: it stays.
    }
    return false;
}

QCoro::Task<std::shared_ptr<SpeechEngine>> WhisperModelLoader::create(QString modelPath)
{
    auto load = [modelPath]() -> std::shared_ptr<SpeechEngine> {
        return std::make_shared<WhisperSpeechEngine>(whisper::WhisperEngine::create(modelPath.toStdString()));
    };
    std::shared_ptr<SpeechEngine> engine = co_await runInBackground(std::move(load));
    co_return engine;
}
