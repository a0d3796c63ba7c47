/*
 * Transcribes a recording by cutting it into chunks and taking one window from each of several
 * unfinished chunks per round. run drives the rounds: nextRound picks the windows, encodeRound
 * fills one m_encoded entry per slot, and decodeRound decodes them on separate workers.
 * finishWindow then moves the chunk's cursor and calls deliverInOrder. Within a round, the slot
 * number ties together a window, its encoded audio, its decoder state and its progress. During
 * decoding, cursors change only under m_callbackMutex, which also keeps the callbacks from
 * overlapping.
 */
#include "engines/whisper/TranscriptionRun.h"

#include "engines/core/WorkerPool.h"
#include "engines/whisper/BlasThreads.h"
#include "engines/whisper/SegmentSplitter.h"
#include "engines/whisper/VoiceActivityChunker.h"

#include <algorithm>
#include <cmath>

namespace whisper {

namespace {

constexpr float kSampleRate = float(WhisperModel::kSampleRate);

} // namespace

TranscriptionRun::TranscriptionRun(Context context, const TranscribeParameters& parameters)
    : m_context(std::move(context))
    , m_parameters(parameters)
    , m_strategy(m_context.model.vocabulary(), parameters)
    , m_batch(m_context.model, m_context.decoder, m_context.pool)
{
}

std::vector<TranscriptionResult> TranscriptionRun::run(std::span<const float> samples)
{
    const WhisperModel& model = m_context.model;
    const int64_t window = model.windowSamples();
    const std::vector<AudioChunk> chunks = m_parameters.chunkByVoiceActivity
        ? VoiceActivityChunker(WhisperModel::kSampleRate).chunk(samples, window)
        : VoiceActivityChunker::chunkEvenly(int64_t(samples.size()), window);

    // Windows hold pointers into m_cursors, so the vector is filled here and must not grow or
    // shrink until the rounds are over.
    m_cursors.clear();
    for (const AudioChunk& c : chunks)
        m_cursors.push_back({c.begin, c.end, c.begin, false, {}, {}});
    m_undeliveredCursor = 0;
    m_modelChanged = false;
    m_progress = std::make_unique<RunProgress>(m_fraction, int64_t(samples.size()));

    const size_t workers = size_t(std::clamp(m_parameters.concurrentWorkers, 1,
                                             std::min(m_context.pool.threads(), m_context.windowPool.threads())));
    // No more slots than chunks, since a chunk gives at most one window per round: 3 chunks with 8
    // workers need 3 decoder states. An empty recording still gets one slot.
    const size_t slots = std::min(workers, std::max<size_t>(1, m_cursors.size()));
    m_encoded.resize(slots);
    for (size_t i = m_states.size(); i < slots; ++i)
        m_states.push_back(std::make_unique<DecoderState>(model, m_strategy.sequenceCapacity()));

    while (!stopped()) {
        const std::vector<Window> round = nextRound(slots);
        if (round.empty())
            break;
        m_progress->startRound(round.size());
        encodeRound(samples, round);
        if (stopped())
            break;
        decodeRound(round);
    }
    // Checked before any result is collected, so a changed file throws even when the last round
    // ended normally.
    m_context.model.checkFileUnchanged();
    if (!stopped())
        m_progress->complete();

    std::vector<TranscriptionResult> results;
    for (Cursor& c : m_cursors) {
        if (!c.result.language.empty() || !c.result.segments.empty())
            results.push_back(std::move(c.result));
    }
    return results;
}

// Takes at most one window per chunk, so no two workers of a round touch the same cursor.
std::vector<TranscriptionRun::Window> TranscriptionRun::nextRound(size_t workers)
{
    const int64_t windowSamples = m_context.model.windowSamples();
    std::vector<Window> round;
    for (Cursor& c : m_cursors) {
        if (round.size() == workers)
            break;
        if (c.done)
            continue;
        // The window is cut at the chunk's end: with 480000-sample windows, a chunk ending at
        // 480000 and a seek of 400000 give 80000 samples.
        round.push_back({&c, m_nextWindow++, c.seek, std::min(c.end, c.seek + windowSamples)});
    }
    return round;
}

void TranscriptionRun::encodeRound(std::span<const float> samples, const std::vector<Window>& round)
{
    // Whole-window products: blocks of rows over the pool, one BLAS thread each.
    // Each stage holds only its own weights: the previous round's decoding
    // weights leave now, the encoder's once the round is encoded.
    BlasThreads single(1);
    m_context.model.releaseDecodingWeights();
    for (size_t slot = 0; slot < round.size() && !stopped(); ++slot) {
        const Window& w = round[slot];
        m_context.mel.compute(samples.subspan(size_t(w.begin), size_t(w.end - w.begin)), m_melFeatures);
        m_context.encoder.encodeForDecoding(m_melFeatures, m_encoded[slot]);
        // Leaves the loop rather than the method, so the scratch and the encoder's weights are
        // still released below.
        if (!modelUnchanged())
            break;
        m_progress->encoded(slot, w.end - w.begin);
    }
    m_context.encoder.releaseScratch();
    m_context.model.releaseEncodingWeights();
}

void TranscriptionRun::decodeRound(const std::vector<Window>& round)
{
    // Each window's strategy on its own worker; the decoding steps of all of them batched on the pool.
    BlasThreads single(1);
    const Vocabulary& vocabulary = m_context.model.vocabulary();
    m_batch.start(int(round.size()));
    m_context.windowPool.run(round.size(), [&](size_t slot) {
        const Window& w = round[slot];
        BatchedTokenSource source(m_batch, int(slot), *m_states[slot], m_encoded[slot]);
        // The index is given out by nextRound before the workers start, so a window's seed does
        // not depend on which worker runs first.
        Sampler sampler(m_parameters.topK, m_parameters.seed + uint64_t(w.index));
        bool stopped = false;
        WindowTranscript transcript = decodeWindow(
            m_strategy, source, sampler, vocabulary, float(w.begin) / kSampleRate,
            float(w.end - w.begin) / kSampleRate,
            [&](const WindowDecoder::Step& step) { return reportWindow(slot, w, step); }, stopped);
        if (!stopped)
            finishWindow(slot, w, std::move(transcript));
    });
}

bool TranscriptionRun::modelUnchanged()
{
    if (m_context.model.fileUnchanged())
        return true;
    m_modelChanged = true;
    return false;
}

bool TranscriptionRun::reportWindow(size_t slot, const Window& window, const WindowDecoder::Step& step)
{
    if (stopped() || !modelUnchanged())
        return false;
    // Half of an attempt goes by its last timestamp, half by its tokens of the
    // sample length: a run of tokens without a timestamp, or after one at the
    // window's end, still moves it.
    const int64_t length = window.end - window.begin;
    // For a 24 s window, a timestamp of 12 s gives 0.5; with 56 tokens of a sample length of 224
    // giving 0.25, the attempt counts as 0.375 done.
    const double byTimestamp =
        length > 0 ? std::min(1.0, double(step.timestampSeconds) * kSampleRate / double(length)) : 1.0;
    const double byTokens = double(step.tokens) / double(std::max(1, m_parameters.sampleLength));
    m_progress->reached(slot, RunProgress::decodedSamples(length, step.attempt, (byTimestamp + byTokens) / 2));
    if (m_context.callbacks.onWindow) {
        // Read under the lock, so the fractions go out in the order they rose.
        std::lock_guard lock(m_callbackMutex);
        m_context.callbacks.onWindow(WindowProgress{window.index, float(window.begin) / kSampleRate,
                                                    std::string(step.text), m_fraction.load()});
    }
    // Asked again because the callback may have requested the stop itself.
    return !stopped();
}

void TranscriptionRun::finishWindow(size_t slot, const Window& window, WindowTranscript transcript)
{
    // Held to the end: several workers may finish together, and deliverInOrder reads the cursors
    // of other chunks and calls onSegments.
    std::lock_guard lock(m_callbackMutex);
    if (!modelUnchanged())
        return;
    Cursor& c = *window.cursor;
    if (c.result.language.empty())
        c.result.language = transcript.language;
    // At least one sample is consumed, so a transcript that consumed nothing cannot repeat the
    // same window forever. The upper bound keeps rounding from passing the window's end.
    const int64_t consumed = std::clamp<int64_t>(int64_t(std::lround(transcript.consumedSeconds * kSampleRate)), 1,
                                                 window.end - window.begin);
    c.seek = window.begin + consumed;
    const int64_t clip = int64_t(m_parameters.windowClipTime * kSampleRate);
    int64_t done = consumed;
    // A rest shorter than the clip time is not decoded but counts as done for the progress: at 16
    // kHz and a clip time of 1 s, 9000 samples left end the chunk. The minimum of 1 ends it at
    // zero left when the clip time is 0.
    if (c.end - c.seek < std::max<int64_t>(clip, 1)) {
        done += c.end - c.seek;
        c.done = true;
    }
    m_progress->finished(slot, done);
    c.result.segments.insert(c.result.segments.end(), transcript.segments.begin(), transcript.segments.end());
    c.undelivered.insert(c.undelivered.end(), transcript.segments.begin(), transcript.segments.end());
    deliverInOrder();
}

// Hands on, as one batch, the segments of every chunk whose earlier chunks are
// all done; a chunk's own windows end one after the other.
void TranscriptionRun::deliverInOrder()
{
    std::vector<Segment> batch;
    // If chunk 1 ends before chunk 0, the loop stops at chunk 0 and chunk 1's segments wait; once
    // chunk 0 is done, both go out together.
    for (; m_undeliveredCursor < m_cursors.size(); ++m_undeliveredCursor) {
        Cursor& c = m_cursors[m_undeliveredCursor];
        batch.insert(batch.end(), std::make_move_iterator(c.undelivered.begin()),
                     std::make_move_iterator(c.undelivered.end()));
        // An unfinished chunk is visited again on the next call, so its moved-out segments must go
        // now.
        c.undelivered.clear();
        if (!c.done)
            break;
    }
    if (!batch.empty() && m_context.callbacks.onSegments)
        m_context.callbacks.onSegments(batch);
}

WindowTranscript TranscriptionRun::decodeWindow(const WindowDecoder& strategy, TokenSource& source, Sampler& sampler,
                                                const Vocabulary& vocabulary, float windowStart, float windowDuration,
                                                const WindowDecoder::Report& report, bool& stopped)
{
    const WindowOutcome outcome = strategy.decode(source, sampler, report);
    stopped = outcome.stopped;
    WindowTranscript transcript;
    transcript.language = outcome.language;
    if (stopped)
        return transcript;
    // A silent window counts as fully consumed, so the run seeks past it without adding segments.
    if (outcome.silent) {
        transcript.silent = true;
        transcript.consumedSeconds = windowDuration;
        return transcript;
    }
    WindowSegments split = splitSegments(outcome.tokens, vocabulary, windowStart, windowDuration);
    transcript.segments = std::move(split.segments);
    transcript.consumedSeconds = split.consumedSeconds;
    return transcript;
}

} // namespace whisper
