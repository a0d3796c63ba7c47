#pragma once

#include "engines/whisper/TranscribeParameters.h"
#include "library/TranscriptSegment.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

/// The on-device speech recognizer as the transcription service uses it:
/// fetch a model variant, load it, transcribe a file with decoding settings
/// and a per-window callback. Implemented over the project's Whisper engine
/// (WhisperSpeechEngine); tests may script their own.
class SpeechEngine
{
public:
    /// One chunk's segments, in the library's own type from here on.
    struct Result {
        QList<TranscriptSegment> segments;
        QString language;
    };
    struct WindowProgress {
        QString text; // the window's text so far
    };
    /// Called on the engine's threads with each batch of newly found segments.
    using SegmentsCallback = std::function<void(const QList<TranscriptSegment>&)>;
    /// Called on the engine's threads at each window step.
    using WindowCallback = std::function<void(const WindowProgress&)>;
    using DecodingSettings = whisper::TranscribeParameters;

    virtual ~SpeechEngine() = default;

    virtual void setOnSegmentsDiscovered(SegmentsCallback callback) = 0;
    /// Fraction of the running transcription that is done, 0…1; any thread.
    /// From resetProgress() on it never falls, and it reaches 1 only when the
    /// run completes.
    virtual double progress() const = 0;
    /// Starts the next run's fraction at 0. Called before transcribe(), on the
    /// caller's thread, so that no one reads the last run's 1 while this
    /// run's audio is being decoded.
    virtual void resetProgress() = 0;
    /// Decodes the audio file and transcribes it; a stop requested on `stop`
    /// ends the audio's decoding at its next packet (CancellationError) and
    /// the transcription at its next window step. Blocking: runs off the main thread.
    virtual std::vector<Result> transcribe(const QString& audioPath, const DecodingSettings& settings,
                                           const WindowCallback& onWindow, std::stop_token stop) = 0;
};

/// Where speech engines come from: the model files of a variant, fetched
/// once into the speech-model folder, and an engine loaded from them.
class SpeechEngineLoader
{
public:
    virtual ~SpeechEngineLoader() = default;

    /// Makes sure the variant's model file is present, downloading it when
    /// needed; reports the fraction received. Returns the model file's path.
    virtual QCoro::Task<QString> downloadModel(QString variant, std::function<void(double)> onProgress,
                                               std::stop_token token) = 0;
    /// Loads an engine from a model file (off the main thread).
    virtual QCoro::Task<std::shared_ptr<SpeechEngine>> create(QString modelPath) = 0;
    /// Called when loading the model file failed with `loadError`. Removes
    /// the file only when the error shows the file itself is damaged (its
    /// size, header or tensors), never for other failures such as memory.
    /// True when the file was removed and fetching it again may help: it had
    /// been on disk already, not just downloaded.
    virtual bool discardDamagedModel(const QString& modelPath, std::exception_ptr loadError)
    {
        (void)modelPath;
        (void)loadError;
        return false;
    }
};
