#pragma once

// The on-device Whisper speech recognizer.
//
// Usage:
//     auto engine = whisper::WhisperEngine::create("…/ggml-small.bin"); // throws ModelFileError
//     std::vector<whisper::TranscriptionResult> results = engine->transcribe(
//         samples16kMono, whisper::TranscribeParameters{},  // defaults: the application's settings
//         {.onSegments = [](const std::vector<whisper::Segment>& batch) { … },
//          .onWindow = [](const whisper::WindowProgress& window) { … },  // window.fraction: 0…1
//          .stop = stopSource.get_token()});
//
// The same steps one at a time (for one window of at most windowSeconds()):
//     std::vector<float> mel = engine->logMel(windowSamples);
//     whisper::EncodedAudio audio = engine->encode(mel);
//     whisper::WindowTranscript text = engine->decode(audio, startSeconds, durationSeconds, parameters);
//
// Thread safety: an engine runs one call at a time (transcribe or a stage);
// call it from one thread, or guard it. A run tells how far it has come only
// through its callbacks (TranscribeCallbacks), which run on the engine's
// worker threads, never two at once; they must return quickly. The loaded
// model is immutable and can be shared by several engines.

#include "engines/whisper/EncodedAudio.h"
#include "engines/whisper/ModelFile.h"
#include "engines/whisper/TranscribeParameters.h"
#include "engines/whisper/Transcript.h"

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace core {
class WorkerPool;
}

namespace whisper {

class Decoder;
class Encoder;
class MelSpectrogram;
class WhisperModel;

/// The result of decoding one window by itself.
struct WindowTranscript
{
    std::vector<Segment> segments;
    std::string language;
    float consumedSeconds = 0.0f; // how much of the window is done
    bool silent = false;
};

class WhisperEngine
{
public:
    /// Loads a model file. `threads` 0 uses every core.
    static std::unique_ptr<WhisperEngine> create(const std::filesystem::path& modelFile, int threads = 0);

    explicit WhisperEngine(std::shared_ptr<const WhisperModel> model, int threads = 0);
    ~WhisperEngine();
    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    /// Transcribes 16 kHz mono samples: cuts them into chunks of at most one
    /// window, decodes the chunks side by side (up to
    /// parameters.concurrentWorkers, never more than the engine's threads) and
    /// returns one result per chunk, in time order, telling `callbacks` as it
    /// goes. Once a stop is requested on `callbacks.stop`, every worker stops
    /// at its next step and the results decoded so far are returned.
    std::vector<TranscriptionResult> transcribe(std::span<const float> samples,
                                                const TranscribeParameters& parameters = {},
                                                const TranscribeCallbacks& callbacks = {});

    /// Log-mel features (n_mels x 2 n_audio_ctx) of the start of a window;
    /// samples past windowSeconds() are ignored, missing ones are silence.
    std::vector<float> logMel(std::span<const float> samples);
    /// The encoder and the cross-attention keys and values of one window.
    EncodedAudio encode(const std::vector<float>& mel);
    /// Decodes one encoded window with the decoding strategy.
    WindowTranscript decode(const EncodedAudio& audio, float windowStart, float windowDuration,
                            const TranscribeParameters& parameters = {});

    const WhisperModel& model() const { return *m_model; }
    int threads() const;
    /// Seconds per window (30 for the published models).
    float windowSeconds() const;

private:
    std::shared_ptr<const WhisperModel> m_model;
    std::unique_ptr<core::WorkerPool> m_pool;       // products: encoder and batched decoding steps
    std::unique_ptr<core::WorkerPool> m_windowPool; // one worker per window being decoded
    std::unique_ptr<MelSpectrogram> m_mel;
    std::unique_ptr<Encoder> m_encoder;
    std::unique_ptr<Decoder> m_decoder;
};

} // namespace whisper
