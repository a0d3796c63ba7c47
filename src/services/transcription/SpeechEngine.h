#pragma once

#include "engines/whisper/TranscribeParameters.h"
#include "library/items/TranscriptSegment.h"
#include "platform/tasks/WorkProgress.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

/// The on-device speech recognizer as the transcription service uses it:
/// fetch a model variant, load it, transcribe a file with decoding settings
/// and the run's callbacks. Implemented over the project's Whisper engine
/// (WhisperSpeechEngine); tests may script their own.
class SpeechEngine
{
public:
    /// What a run found beside its segments, which go out only through
    /// `Callbacks::onSegments`.
    struct Result {
        std::optional<QString> language; // of its first chunk; none without one
    };
    struct WindowProgress {
        QString text;        // the window's text so far
        double fraction = 0; // of the whole run done, 0…1; never falls during a run
    };
    using DecodingSettings = whisper::TranscribeParameters;
    /// Everything a run tells as it goes, and its stop, handed in with the
    /// run. The callbacks run on the engine's threads, one at a time.
    struct Callbacks {
        /// Each batch of newly found segments, in time order, in the library's
        /// own type from here on; every segment of a run goes out once.
        std::function<void(const QList<TranscriptSegment>&)> onSegments;
        /// Each decoding step of a window.
        std::function<void(const WindowProgress&)> onWindow;
        /// Ends the audio's decoding at its next packet (CancellationError)
        /// and the transcription at its next window step.
        std::stop_token stop;
    };

    virtual ~SpeechEngine() = default;

    /// Decodes the audio file and transcribes it, telling `callbacks` as it
    /// goes. Blocking: runs off the main thread.
    virtual Result transcribe(const QString& audioPath, const DecodingSettings& settings,
                              const Callbacks& callbacks) = 0;
    /// False once the model's file changed or failed to read under the
    /// loaded engine: it is then loaded again rather than reused.
    virtual bool modelUnchanged() const { return true; }
};

/// Where speech engines come from: the model files of a variant, fetched
/// once into the speech-model folder, and an engine loaded from them.
class SpeechEngineLoader
{
public:
    virtual ~SpeechEngineLoader() = default;

    /// Makes sure the variant's model file is present, downloading it when
    /// needed. Reports what it does: the fraction received while a file is
    /// fetched (0 as the fetch begins), a status such as "Checking model…"
    /// otherwise; from any thread. Returns the model file's path.
    virtual QCoro::Task<QString> downloadModel(QString variant, ProgressHandler onProgress,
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
