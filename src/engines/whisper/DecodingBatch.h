#pragma once

#include "engines/whisper/Decoder.h"
#include "engines/whisper/TokenSource.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace core {
class WorkerPool;
}

namespace whisper {


/// Steps the decoders of the windows of a round together. Each window's
/// strategy runs on its own worker thread and feeds its tokens here; when
/// every active window has fed, the last one to arrive runs one batched step
/// (each weight read once for all windows, the products split over the
/// compute pool) while the others sleep, then all go on sampling. Only one
/// level of parallelism is ever busy: the compute pool during a step, the
/// window workers between steps.
class DecodingBatch
{
public:
    DecodingBatch(const WhisperModel& model, const Decoder& decoder, core::WorkerPool& compute);

    /// Starts a round of `slots` windows, all active.
    void start(int slots);

    /// Called on the slot's worker thread: waits for the batched step and
    /// returns the logits after the slot's last token.
    std::span<const float> feed(int slot, DecoderState& state, const EncodedAudio& audio,
                                std::span<const int32_t> tokens);

    /// The slot has finished its window (or failed); the others no longer wait for it.
    void leave(int slot);

private:
    void step();

    const Decoder& m_decoder;
    core::WorkerPool& m_compute;
    DecoderScratch m_scratch;
    std::mutex m_mutex;
    std::condition_variable m_stepped;
    std::vector<DecoderStep> m_pending; // per slot; no tokens when not waiting
    std::vector<bool> m_active;
    int m_activeCount = 0;
    int m_waiting = 0;
    uint64_t m_generation = 0;
    std::exception_ptr m_error;
};

/// One slot of a DecodingBatch as the TokenSource of a window's strategy.
class BatchedTokenSource : public TokenSource
{
public:
    BatchedTokenSource(DecodingBatch& batch, int slot, DecoderState& state, const EncodedAudio& audio)
        : m_batch(batch)
        , m_slot(slot)
        , m_state(state)
        , m_audio(audio)
    {
    }
    ~BatchedTokenSource() override { m_batch.leave(m_slot); }

    int length() const override { return m_state.length(); }
    int capacity() const override { return m_state.capacity(); }
    void truncate(int length) override { m_state.truncate(length); }
    std::span<const float> feed(std::span<const int32_t> tokens) override
    {
        return m_batch.feed(m_slot, m_state, m_audio, tokens);
    }

private:
    DecodingBatch& m_batch;
    int m_slot;
    DecoderState& m_state;
    const EncodedAudio& m_audio;
};

} // namespace whisper
