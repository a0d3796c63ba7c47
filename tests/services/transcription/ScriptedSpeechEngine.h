#pragma once

// A speech engine whose results the test decides, for the transcription
// service's own logic (events, model reuse, cancellation, clean-up). The
// real Whisper engine is exercised by TranscriptionServiceWhisperTest.

#include "services/transcription/SpeechEngine.h"

#include <QFile>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>

class ScriptedSpeechEngine : public SpeechEngine
{
public:
    /// Keeps a run from ending while it is set; clearing it lets the run end.
    class Hold
    {
    public:
        Hold& operator=(bool held)
        {
            {
                std::lock_guard lock(m_mutex);
                m_held = held;
            }
            m_changed.notify_all();
            return *this;
        }
        /// Waits while held, or for `stop` alone when `untilStopped`.
        void wait(std::stop_token stop, bool untilStopped)
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, stop, [&] { return !untilStopped && !m_held; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable_any m_changed;
        bool m_held = false;
    };

    /// One chunk of the recording as the engine would find it.
    struct Chunk {
        QList<TranscriptSegment> segments;
        QString language;
    };

    /// Each chunk's segments go out as one batch, in turn, as the run starts.
    std::vector<Chunk> results;
    QStringList windowTexts{"hello"};
    bool runUntilStopped = false;     // report the windows, then wait for the stop
    Hold hold;                        // report the windows, then wait while set
    std::atomic<bool> started{false};
    QString transcribedPath;
    bool fileExistedDuringRun = false;
    /// The fraction each window report carries, in turn.
    static constexpr double windowFraction = 0.5;

    Result transcribe(const QString& audioPath, const DecodingSettings& settings, const Callbacks& callbacks) override
    {
        lastSettings = settings;
        lastCallbacks = callbacks;
        transcribedPath = audioPath;
        fileExistedDuringRun = QFile::exists(audioPath);
        started = true;
        for (const Chunk& chunk : results) {
            if (callbacks.onSegments && !chunk.segments.isEmpty())
                callbacks.onSegments(chunk.segments);
        }
        for (const QString& text : windowTexts) {
            if (callbacks.stop.stop_requested())
                break;
            if (callbacks.onWindow)
                callbacks.onWindow({text, windowFraction});
        }
        hold.wait(callbacks.stop, runUntilStopped);
        Result found;
        if (!results.empty())
            found.language = results.front().language;
        return found;
    }

    /// Every segment the run streams, in the order it streams them.
    QList<TranscriptSegment> discovered() const
    {
        QList<TranscriptSegment> all;
        for (const Chunk& chunk : results)
            all.append(chunk.segments);
        return all;
    }

    DecodingSettings lastSettings;
    /// Those of the last run, to report as an engine thread might after it.
    Callbacks lastCallbacks;
};

class ScriptedSpeechEngineLoader : public SpeechEngineLoader
{
public:
    std::shared_ptr<ScriptedSpeechEngine> engine = std::make_shared<ScriptedSpeechEngine>();
    QStringList downloadedVariants;
    int creations = 0;
    std::optional<QString> downloadError;

    QCoro::Task<QString> downloadModel(QString variant, ProgressHandler onProgress, std::stop_token) override
    {
        downloadedVariants.append(variant);
        report(onProgress, WorkProgress::at(0));
        if (downloadError)
            throw std::runtime_error(downloadError->toStdString());
        report(onProgress, WorkProgress::at(0.5));
        report(onProgress, WorkProgress::at(1.0));
        co_return QStringLiteral("/models/") + variant;
    }
    QCoro::Task<std::shared_ptr<SpeechEngine>> create(QString) override
    {
        ++creations;
        std::shared_ptr<SpeechEngine> made = engine;
        co_return made;
    }
};
