#pragma once

// A speech engine whose results the test decides, for the transcription
// service's own logic (events, model reuse, cancellation, clean-up). The
// real Whisper engine is exercised by TranscriptionServiceWhisperTest.

#include "services/transcription/SpeechEngine.h"

#include <QFile>

#include <atomic>
#include <thread>

class ScriptedSpeechEngine : public SpeechEngine
{
public:
    std::vector<Result> results;
    QList<TranscriptSegment> discovered;
    QStringList windowTexts{"hello"};
    bool runUntilStopped = false;     // keep reporting windows until told to stop
    std::atomic<bool> hold{false};    // keep reporting windows while set
    std::atomic<bool> started{false};
    QString transcribedPath;
    bool fileExistedDuringRun = false;

    void setOnSegmentsDiscovered(SegmentsCallback callback) override { m_onSegments = std::move(callback); }
    double progress() const override { return 0.5; }
    void resetProgress() override {}

    std::vector<Result> transcribe(const QString& audioPath, const DecodingSettings& settings,
                                   const WindowCallback& onWindow, std::stop_token stop) override
    {
        lastSettings = settings;
        transcribedPath = audioPath;
        fileExistedDuringRun = QFile::exists(audioPath);
        started = true;
        if (m_onSegments && !discovered.isEmpty())
            m_onSegments(discovered);
        do {
            for (const QString& text : windowTexts) {
                if (stop.stop_requested())
                    return results;
                onWindow({text});
            }
            if (runUntilStopped || hold)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (runUntilStopped || hold);
        return results;
    }

    DecodingSettings lastSettings;

private:
    SegmentsCallback m_onSegments;
};

class ScriptedSpeechEngineLoader : public SpeechEngineLoader
{
public:
    std::shared_ptr<ScriptedSpeechEngine> engine = std::make_shared<ScriptedSpeechEngine>();
    QStringList downloadedVariants;
    int creations = 0;
    std::optional<QString> downloadError;

    QCoro::Task<QString> downloadModel(QString variant, std::function<void(double)> onProgress,
                                       std::stop_token) override
    {
        downloadedVariants.append(variant);
        if (downloadError)
            throw std::runtime_error(downloadError->toStdString());
        onProgress(0.5);
        onProgress(1.0);
        co_return QStringLiteral("/models/") + variant;
    }
    QCoro::Task<std::shared_ptr<SpeechEngine>> create(QString) override
    {
        ++creations;
        std::shared_ptr<SpeechEngine> made = engine;
        co_return made;
    }
};
