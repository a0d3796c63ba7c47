/*
 * Gathers the steps of several window threads into one decoder call under a single mutex. feed()
 * parks a step in the slot's entry; whichever call, feed() or leave(), finds all active slots
 * waiting runs step(), which bumps m_generation to release the sleepers. start() must set up the
 * slots before the first feed().
 */
#include "engines/whisper/DecodingBatch.h"

#include "engines/core/WorkerPool.h"

namespace whisper {

DecodingBatch::DecodingBatch(const WhisperModel& model, const Decoder& decoder, core::WorkerPool& compute)
    : m_decoder(decoder)
    , m_compute(compute)
    , m_scratch(model, Decoder::kMaxRows)
{
}

void DecodingBatch::start(int slots)
{
    std::lock_guard lock(m_mutex);
    m_pending.assign(size_t(slots), DecoderStep{});
    m_active.assign(size_t(slots), true);
    m_activeCount = slots;
    m_waiting = 0;
    m_error = nullptr;
}

std::span<const float> DecodingBatch::feed(int slot, DecoderState& state, const EncodedAudio& audio,
                                           std::span<const int32_t> tokens)
{
    std::unique_lock lock(m_mutex);
    m_pending[size_t(slot)] = DecoderStep{&state, &audio, tokens};
    ++m_waiting;
    if (m_waiting == m_activeCount) {
        step();
    } else {
        // Read under the lock before sleeping, so a spurious wake-up does not pass for a finished
        // step.
        const uint64_t generation = m_generation;
        m_stepped.wait(lock, [&] { return m_generation != generation; });
    }
    // Stays set until start(), so a failed step fails the later feeds of the round too.
    if (m_error)
        std::rethrow_exception(m_error);
    return state.logits();
}

void DecodingBatch::leave(int slot)
{
    std::lock_guard lock(m_mutex);
    // A second leave() must not lower the count again.
    if (size_t(slot) >= m_active.size() || !m_active[size_t(slot)])
        return;
    m_active[size_t(slot)] = false;
    --m_activeCount;
    if (m_activeCount > 0 && m_waiting == m_activeCount)
        step(); // the others were only waiting for this one
}

void DecodingBatch::step()
{
    // Runs with the mutex held: every other active slot is asleep in feed().
    std::vector<DecoderStep> steps;
    for (DecoderStep& pending : m_pending) {
        if (!pending.tokens.empty())
            steps.push_back(pending);
        pending = DecoderStep{};
    }
    // The exception is kept, not thrown on, since the sleepers must still be woken.
    try {
        m_decoder.feed(steps, m_scratch, &m_compute);
    } catch (...) {
        m_error = std::current_exception();
    }
    m_waiting = 0;
    ++m_generation;
    m_stepped.notify_all();
}

} // namespace whisper
