#include "services/transcription/WhisperSpeechEngine.h"

#include "engines/whisper/ModelFile.h"
#include "engines/whisper/ModelVariant.h"
#include "engines/whisper/WhisperEngine.h"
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

} // namespace

WhisperSpeechEngine::WhisperSpeechEngine(std::unique_ptr<whisper::WhisperEngine> engine)
    : m_engine(std::move(engine))
{
}

WhisperSpeechEngine::~WhisperSpeechEngine() = default;

void WhisperSpeechEngine::setOnSegmentsDiscovered(SegmentsCallback callback)
{
    if (!callback) {
        m_engine->setOnSegmentsDiscovered({});
        return;
    }
    m_engine->setOnSegmentsDiscovered(
        [callback = std::move(callback)](const std::vector<whisper::Segment>& batch) { callback(converted(batch)); });
}

double WhisperSpeechEngine::progress() const
{
    return m_engine->progress();
}

void WhisperSpeechEngine::resetProgress()
{
    m_engine->resetProgress();
}

std::vector<SpeechEngine::Result> WhisperSpeechEngine::transcribe(const QString& audioPath,
                                                                  const DecodingSettings& settings,
                                                                  const WindowCallback& onWindow,
                                                                  std::stop_token stop)
{
    const std::vector<float> samples = AudioDecoder::decodeMono16k(audioPath, stop);
    auto report = [&onWindow](const whisper::WindowProgress& window) {
        if (onWindow)
            onWindow({QString::fromStdString(window.text)});
    };
    const auto results = m_engine->transcribe(samples, settings, report, std::move(stop));
    std::vector<Result> converted;
    converted.reserve(results.size());
    for (const whisper::TranscriptionResult& result : results)
        converted.push_back({::converted(result.segments), QString::fromStdString(result.language)});
    return converted;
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

QCoro::Task<QString> WhisperModelLoader::downloadModel(QString variant, std::function<void(double)> onProgress,
                                                       std::stop_token token)
{
    const QString path = modelPath(variant);
    m_justDownloaded.remove(path);
    if (QFileInfo(path).isFile())
        co_return path;
    const QString file = QFileInfo(path).fileName();
    const std::optional<QUrl> url = m_hub.fileURL(m_configuration.repository, file);
    if (!url)
        throw DownloadError(QStringLiteral("The speech model's address is not valid."));
    try {
        co_await m_hub.download(*url, path, std::move(onProgress), token);
    } catch (const DownloadError& error) {
        // The item's message says which download failed, then why.
        throw DownloadError(QStringLiteral("Could not download the speech model: ") + error.message(),
                            error.httpStatus());
    }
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
