#pragma once

#include "engines/whisper/Decoder.h"
#include "engines/whisper/DecodingBatch.h"
#include "engines/whisper/Encoder.h"
#include "engines/whisper/MelSpectrogram.h"
#include "engines/whisper/RunProgress.h"
#include "engines/whisper/WhisperEngine.h"
#include "engines/whisper/WindowDecoder.h"

#include <atomic>
#include <mutex>
#include <span>
#include <vector>

namespace whisper {

/// One transcription: chunks the audio, then works in rounds. Each round
/// takes the next window of up to `workers` chunks, encodes them one after
/// the other with every core given to BLAS, then decodes them side by side,
/// one worker per window, their decoding steps batched together (see
/// DecodingBatch). A chunk whose window
/// ended in an unfinished segment goes on from its last timestamp in the next
/// round. Buffers for the windows of a round are allocated once per run.
/// Progress moves as windows are encoded and their decoding advances, retries
/// included (see RunProgress); a chunk's segments are handed on once every chunk before it
/// is done, so they arrive in time order. Nothing computed from a model file
/// that changed under the run is handed on: the run stops at the next step
/// and throws ModelFileChangedError.
class TranscriptionRun
{
public:
    struct Context
    {
        const WhisperModel& model;
        core::WorkerPool& pool;       // the products of the encoder and of each decoding step
        core::WorkerPool& windowPool; // one worker per window being decoded; as large as `pool`
        MelSpectrogram& mel;
        Encoder& encoder;
        const Decoder& decoder;
        TranscribeCallbacks callbacks;
    };

    TranscriptionRun(Context context, const TranscribeParameters& parameters);

    std::vector<TranscriptionResult> run(std::span<const float> samples);

    /// Decodes one encoded window and cuts it into segments. `stopped` is set
    /// when the report asked to stop (the transcript is then empty).
    static WindowTranscript decodeWindow(const WindowDecoder& strategy, TokenSource& source, Sampler& sampler,
                                         const Vocabulary& vocabulary, float windowStart, float windowDuration,
                                         const WindowDecoder::Report& report, bool& stopped);

private:
    struct Cursor
    {
        int64_t begin = 0;
        int64_t end = 0;
        int64_t seek = 0;
        bool done = false;
        TranscriptionResult result;
        std::vector<Segment> undelivered;
    };

    struct Window
    {
        Cursor* cursor = nullptr;
        int index = 0;
        int64_t begin = 0;
        int64_t end = 0;
    };

    std::vector<Window> nextRound(size_t workers);
    void encodeRound(std::span<const float> samples, const std::vector<Window>& round);
    void decodeRound(const std::vector<Window>& round);
    void finishWindow(size_t slot, const Window& window, WindowTranscript transcript);
    void deliverInOrder();
    bool stopped() const { return m_context.callbacks.stop.stop_requested() || m_modelChanged.load(); }
    /// Notes a changed model file, which stops the run; true while unchanged.
    bool modelUnchanged();
    bool reportWindow(size_t slot, const Window& window, const WindowDecoder::Step& step);

    Context m_context;
    TranscribeParameters m_parameters;
    WindowDecoder m_strategy;
    std::vector<EncodedAudio> m_encoded;
    std::vector<std::unique_ptr<DecoderState>> m_states;
    DecodingBatch m_batch;
    std::vector<float> m_melFeatures;
    std::mutex m_callbackMutex;
    std::vector<Cursor> m_cursors;
    size_t m_undeliveredCursor = 0; // the first chunk whose segments are not all handed on
    std::atomic<double> m_fraction{0.0}; // what m_progress publishes, for the window reports
    std::unique_ptr<RunProgress> m_progress;
    int m_nextWindow = 0;
    std::atomic<bool> m_modelChanged{false};
};

} // namespace whisper
