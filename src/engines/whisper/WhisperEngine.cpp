/*
 * Owns the two worker pools and the stages that turn samples into text, shares the loaded model,
 * and offers the work as one call or step by step. transcribe hands them all to a TranscriptionRun
 * made for that call, while logMel, encode and decode take one window through the same mel,
 * encoder and decoder objects. Those objects are reused from call to call, which is why calls must
 * not overlap.
 */
#include "engines/whisper/WhisperEngine.h"

#include "engines/core/WorkerPool.h"
#include "engines/whisper/BlasThreads.h"
#include "engines/whisper/Decoder.h"
#include "engines/whisper/Encoder.h"
#include "engines/whisper/MelSpectrogram.h"
#include "engines/whisper/TranscriptionRun.h"
#include "engines/whisper/WhisperModel.h"

#include <algorithm>

namespace whisper {

namespace {

constexpr int kMaxThreads = 16;
constexpr std::chrono::microseconds kStepGap{50};

// Zero or a negative request means the hardware's thread count; either way the result is 1 to 16,
// so a request of 64 gives 16.
int threadCount(int requested)
{
    const int threads = requested > 0 ? requested : core::WorkerPool::hardwareThreads();
    return std::clamp(threads, 1, kMaxThreads);
}

} // namespace

std::unique_ptr<WhisperEngine> WhisperEngine::create(const std::filesystem::path& modelFile, int threads)
{
    return std::make_unique<WhisperEngine>(WhisperModel::load(modelFile), threads);
}

// The stages are built from *m_model and *m_pool, so those members must stay declared before them.
// Both pools get the same size, as a run limits its workers to the smaller one.
WhisperEngine::WhisperEngine(std::shared_ptr<const WhisperModel> model, int threads)
    : m_model(std::move(model))
    // A decoding step's loops follow each other a few microseconds apart.
    , m_pool(std::make_unique<core::WorkerPool>(threadCount(threads), kStepGap))
    // Its loops last a whole round of windows: its threads sleep at once
    // rather than spin beside the pool that runs the products.
    , m_windowPool(std::make_unique<core::WorkerPool>(threadCount(threads), std::chrono::microseconds(0)))
    , m_mel(std::make_unique<MelSpectrogram>(m_model->melFilters(), m_model->windowFrames(), *m_pool))
    , m_encoder(std::make_unique<Encoder>(*m_model, *m_pool))
    , m_decoder(std::make_unique<Decoder>(*m_model))
{
}

// Defined here, where the types behind the unique_ptr members are complete; the header only
// declares them.
WhisperEngine::~WhisperEngine() = default;

int WhisperEngine::threads() const
{
    return m_pool->threads();
}

float WhisperEngine::windowSeconds() const
{
    return float(m_model->windowSamples()) / float(WhisperModel::kSampleRate);
}

std::vector<TranscriptionResult> WhisperEngine::transcribe(std::span<const float> samples,
                                                           const TranscribeParameters& parameters,
                                                           const TranscribeCallbacks& callbacks)
{
    TranscriptionRun run({*m_model, *m_pool, *m_windowPool, *m_mel, *m_encoder, *m_decoder, callbacks},
                         parameters);
    return run.run(samples);
}

std::vector<float> WhisperEngine::logMel(std::span<const float> samples)
{
    BlasThreads single(1);
    std::vector<float> features;
    m_mel->compute(samples, features);
    return features;
}

EncodedAudio WhisperEngine::encode(const std::vector<float>& mel)
{
    BlasThreads single(1);
    EncodedAudio audio;
    m_encoder->encode(mel, audio);
    // Comes after the encoding, so audio encoded from a file that changed meanwhile is not
    // returned.
    m_model->checkFileUnchanged();
    return audio;
}

WindowTranscript WhisperEngine::decode(const EncodedAudio& audio, float windowStart, float windowDuration,
                                       const TranscribeParameters& parameters)
{
    BlasThreads one(1);
    const WindowDecoder strategy(m_model->vocabulary(), parameters);
    DecoderState state(*m_model, strategy.sequenceCapacity());
    WindowTokenSource source(*m_decoder, state, audio);
    Sampler sampler(parameters.topK, parameters.seed);
    bool stopped = false;
    // The report is left empty, so this call passes on no progress; unlike in a run, the seed is
    // used as given, without a window index added.
    WindowTranscript transcript = TranscriptionRun::decodeWindow(strategy, source, sampler, m_model->vocabulary(),
                                                                 windowStart, windowDuration, {}, stopped);
    m_model->checkFileUnchanged();
    return transcript;
}

} // namespace whisper
