#pragma once

#include "engines/core/AlignedMemory.h"
#include "engines/whisper/EncodedAudio.h"
#include "engines/whisper/TokenSource.h"
#include "engines/whisper/WhisperModel.h"

#include <span>
#include <vector>

namespace core {
class WorkerPool;
}

namespace whisper {


/// Activations of one decoding step for up to `rows` tokens at once.
struct DecoderScratch
{
    DecoderScratch(const WhisperModel& model, int rows);

    int rows;
    std::vector<float> x, norm, q, k, v, attn, proj; // [rows, n_state]
    std::vector<float> hidden;                       // [rows, 4 n_state]
};

/// The run state of one decoding sequence: the self-attention key-value cache
/// for `capacity` positions and the logits after its last token.
class DecoderState
{
public:
    DecoderState(const WhisperModel& model, int capacity);

    int capacity() const { return m_capacity; }
    int length() const { return m_length; }
    void truncate(int length) { m_length = std::min(length, m_length); }
    std::span<const float> logits() const { return m_logits; }

private:
    friend class Decoder;

    int m_capacity;
    int m_length = 0;
    float* keys() { return m_cache.as<float>(); }                  // [n_text_layer, capacity, n_state]
    float* values() { return m_cache.as<float>() + m_cacheFloats; } // shaped alike

    // One block, in huge pages, of which only the positions written are ever
    // touched: a state is not zeroed on the thread that makes it.
    core::AlignedMemory m_cache;
    size_t m_cacheFloats = 0; // per side
    std::vector<float> m_logits; // [n_vocab]
    DecoderScratch m_scratch;    // for steps of this sequence alone
};

/// Tokens to run for one sequence within a batched step.
struct DecoderStep
{
    DecoderState* state = nullptr;
    const EncodedAudio* audio = nullptr;
    std::span<const int32_t> tokens;
};

/// The text decoder: token and learned position embeddings, pre-norm blocks of
/// causal self-attention, cross-attention over the window and an MLP, a final
/// layer norm, and logits against the token embedding. It holds no state of
/// its own (that is in DecoderState), so one instance serves every worker.
class Decoder
{
public:
    explicit Decoder(const WhisperModel& model);

    /// Runs `tokens` at the positions after state.length() and returns the
    /// logits after the last one. Throws std::length_error past the capacity.
    std::span<const float> feed(DecoderState& state, const EncodedAudio& audio,
                                std::span<const int32_t> tokens) const;

    /// One step for several sequences at once: each weight is read once for
    /// all of their tokens. Products are split over `pool` when given. Each
    /// state's logits() then hold the logits after its last token.
    void feed(std::span<const DecoderStep> steps, DecoderScratch& scratch, core::WorkerPool* pool) const;

    /// At most this many tokens per step, over all sequences.
    static constexpr int kMaxRows = 32;

private:
    struct Row
    {
        DecoderState* state;
        const EncodedAudio* audio;
        int position;
    };

    void selfAttention(const std::vector<Row>& rows, DecoderScratch& s, int layer, core::WorkerPool* pool) const;
    void crossAttention(const std::vector<Row>& rows, DecoderScratch& s, int layer, core::WorkerPool* pool) const;

    const WhisperModel& m_model;
    int64_t m_width;
    int64_t m_heads;
};

/// One sequence's decoder as a TokenSource.
class WindowTokenSource : public TokenSource
{
public:
    WindowTokenSource(const Decoder& decoder, DecoderState& state, const EncodedAudio& audio)
        : m_decoder(decoder)
        , m_state(state)
        , m_audio(audio)
    {
    }

    int length() const override { return m_state.length(); }
    int capacity() const override { return m_state.capacity(); }
    void truncate(int length) override { m_state.truncate(length); }
    std::span<const float> feed(std::span<const int32_t> tokens) override
    {
        return m_decoder.feed(m_state, m_audio, tokens);
    }

private:
    const Decoder& m_decoder;
    DecoderState& m_state;
    const EncodedAudio& m_audio;
};

} // namespace whisper
