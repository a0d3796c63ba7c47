#pragma once

#include "engines/whisper/EncodedAudio.h"
#include "engines/whisper/MatMul.h"
#include "engines/whisper/WhisperModel.h"

#include <vector>

namespace core {
class WorkerPool;
}

namespace whisper {

/// The audio encoder: two convolutions with GELU, sinusoidal positions,
/// pre-norm attention and MLP blocks, a final layer norm; then the decoder's
/// cross-attention keys and values. Matrix products are split by rows (the
/// element-wise step after each runs on its block of rows), attention by
/// heads and blocks of queries, all over the pool with single-threaded BLAS.
/// Holds scratch: one per thread.
class Encoder
{
public:
    Encoder(const WhisperModel& model, core::WorkerPool& pool);

    /// mel: n_mels x windowFrames features. Fills `out` with the states and
    /// the cross-attention keys and values.
    void encode(const std::vector<float>& mel, EncodedAudio& out);

    /// The encoder alone: mel features to [n_audio_ctx, n_state] states.
    void forward(const std::vector<float>& mel, std::vector<float>& states);

private:
    void convolutions(const std::vector<float>& mel);
    void block(const EncoderBlockWeights& w);
    void attention(const AttentionWeights& w);
    void crossKeysValues(const std::vector<float>& states, EncodedAudio& out);
    void layerNormRows(const float* x, const LayerNormWeights& w, float* out, int64_t rows);

    const WhisperModel& m_model;
    core::WorkerPool& m_pool;
    MatMul m_matmul;
    int64_t m_ctx;
    int64_t m_width;
    std::vector<float> m_columns; // im2col input of a convolution
    std::vector<float> m_conv;    // first convolution's output [2 ctx, width]
    std::vector<float> m_x;       // residual stream [ctx, width]
    std::vector<float> m_norm;    // [ctx, width]
    std::vector<float> m_q, m_k, m_v, m_attn; // [ctx, width]
    std::vector<float> m_hidden;  // [ctx, 4 width]
};

} // namespace whisper
