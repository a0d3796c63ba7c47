#pragma once

#include "engines/whisper/EncodedAudio.h"
#include "engines/whisper/MatMul.h"
#include "engines/whisper/TokenSource.h"
#include "engines/whisper/WhisperModel.h"

#include <span>
#include <vector>

namespace whisper {

/// The run state of one decoding sequence: the self-attention key-value cache
/// and scratch buffers, allocated once for `capacity` positions.
class DecoderState
{
public:
    DecoderState(const WhisperModel& model, int capacity);

    int capacity() const { return m_capacity; }
    int length() const { return m_length; }
    void truncate(int length) { m_length = std::min(length, m_length); }

private:
    friend class Decoder;

    int m_capacity;
    int m_length = 0;
    std::vector<float> m_keys;   // [n_text_layer, capacity, n_state]
    std::vector<float> m_values; // [n_text_layer, capacity, n_state]
    std::vector<float> m_x, m_norm, m_q, m_k, m_v, m_attn, m_proj; // [rows, n_state]
    std::vector<float> m_hidden; // [rows, 4 n_state]
    std::vector<float> m_scores; // [max(capacity, n_audio_ctx)]
    std::vector<float> m_logits; // [n_vocab]
    MatMul m_matmul;
};

/// The text decoder: token and learned position embeddings, pre-norm blocks of
/// causal self-attention, cross-attention over the window and an MLP, a final
/// layer norm, and logits against the token embedding. Stateless itself (all
/// state is in DecoderState), so one instance serves every worker.
class Decoder
{
public:
    explicit Decoder(const WhisperModel& model);

    /// Runs `tokens` at the positions after state.length() and returns the
    /// logits after the last one. Throws std::length_error past the capacity.
    std::span<const float> feed(DecoderState& state, const EncodedAudio& audio,
                                std::span<const int32_t> tokens) const;

    /// At most this many tokens per call.
    static constexpr int kMaxTokensPerFeed = 16;

private:
    void selfAttention(DecoderState& s, int layer, const AttentionWeights& w, int64_t rows) const;
    void crossAttention(DecoderState& s, const EncodedAudio& audio, int layer, const AttentionWeights& w,
                        int64_t rows) const;
    void mlp(DecoderState& s, const MlpWeights& w, int64_t rows) const;

    const WhisperModel& m_model;
    int64_t m_width;
    int64_t m_heads;
};

/// The decoder of one window as a TokenSource.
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
