#pragma once

#include "services/transcription/SpeechEngine.h"
#include "services/hub/ListedModelFile.h"
#include "services/hub/ModelHubClient.h"

#include <QSet>
#include <QUrl>

namespace whisper {
class WhisperEngine;
}

/// SpeechEngine over the project's Whisper engine: decodes the file to 16 kHz
/// mono with FFmpeg and runs the engine on it.
class WhisperSpeechEngine : public SpeechEngine
{
public:
    explicit WhisperSpeechEngine(std::unique_ptr<whisper::WhisperEngine> engine);
    ~WhisperSpeechEngine() override;

    /// Each of the engine's batches is converted once and handed on as it
    /// comes; the engine hands on every segment of a run once.
    Result transcribe(const QString& audioPath, const DecodingSettings& settings,
                      const Callbacks& callbacks) override;
    bool modelUnchanged() const override;

private:
    std::unique_ptr<whisper::WhisperEngine> m_engine;
};

/// Fetches Whisper model files from the model hub ("<hub>/<repository>/resolve/main/<file>")
/// into "<models folder>/<repository>/" and loads them. A file already there
/// is used when it is the one the hub's listing names, or when the listing
/// does not answer in a short time; otherwise a verified fetch replaces it
/// (see ListedModelFile).
class WhisperModelLoader : public SpeechEngineLoader
{
public:
    struct Configuration {
        QUrl hubBaseURL;          // default: the model-hub build setting
        QString repository;       // default: the speech-model repository build setting
        QString modelsDirectory;  // default: the speech-model folder
        ListedModelFile::Limits limits = {};
    };
    WhisperModelLoader();
    explicit WhisperModelLoader(Configuration configuration);

    QCoro::Task<QString> downloadModel(QString variant, ProgressHandler onProgress, std::stop_token token) override;
    QCoro::Task<std::shared_ptr<SpeechEngine>> create(QString modelPath) override;
    /// Only the engine's ModelFileError proves the file damaged.
    bool discardDamagedModel(const QString& modelPath, std::exception_ptr loadError) override;

    /// Where a variant's model file lives once downloaded.
    QString modelPath(const QString& variant) const;

private:
    Configuration m_configuration;
    ModelHubClient m_hub;
    QSet<QString> m_justDownloaded; ///< model files fetched by the last download of their variant
};
