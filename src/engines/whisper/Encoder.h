#pragma once

#include "engines/core/AlignedMemory.h"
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
/// Holds its scratch: the residual stream and one arena whose parts serve
/// the steps in turn (see Arena in Encoder.cpp).
class Encoder
{
public:
    Encoder(const WhisperModel& model, core::WorkerPool& pool);

    /// mel: n_mels x windowFrames features. Fills `out` with the states and
    /// the cross-attention keys and values.
    void encode(const std::vector<float>& mel, EncodedAudio& out);

    /// Only what decoding reads: the cross-attention keys and values
    /// (out.states is left empty, saving a window's states for each window
    /// decoded side by side).
    void encodeForDecoding(const std::vector<float>& mel, EncodedAudio& out);

    /// The encoder alone: mel features to [n_audio_ctx, n_state] states.
    void forward(const std::vector<float>& mel, std::vector<float>& states);

    /// Gives the scratch's memory back until the next window is encoded
    /// (while the windows are decoded).
    void releaseScratch();

private:
    void encodeInto(const std::vector<float>& mel, EncodedAudio& out, float* states);
    void blocks(const std::vector<float>& mel);
    void convolutions(const std::vector<float>& mel);
    void block(const EncoderBlockWeights& w);
    void attention(const AttentionWeights& w);
    /// Each head's keys packed for the panel product.
    void packHeadKeys(int64_t heads, int64_t headSize);
    /// Each head's keys and values packed for the tile product.
    void packHeadsForTiles(int64_t heads, int64_t headSize);
    /// `memory`, grown to at least `floats`.
    static float* grown(core::AlignedMemory& memory, int64_t floats);
    void crossKeysValues(const float* states, EncodedAudio& out);
    void layerNormRows(const float* x, const LayerNormWeights& w, float* out, int64_t rows);
    float* x() { return m_x.as<float>(); }

    const WhisperModel& m_model;
    core::WorkerPool& m_pool;
    MatMul m_matmul;
    int64_t m_ctx;
    int64_t m_width;
    core::AlignedMemory m_x;     // residual stream [ctx, width]
    core::AlignedMemory m_arena; // the steps' buffers, of ctx x width floats each
    core::AlignedMemory m_keyPanels;  // each head's keys packed for the panel or tile product
    core::AlignedMemory m_valueTiles; // each head's values packed for the tile product
    float* m_norm;              // part 0: a layer norm's output; a product's output before it joins x
    float* m_q;                 // part 1: queries; the attention's projection
    float* m_k;                 // part 2
    float* m_v;                 // part 3
    float* m_attn;              // part 4
    float* m_hidden;            // parts 1-4: the MLP's hidden layer [ctx, 4 width]
    float* m_conv;              // parts 0-1: the first convolution's output [2 ctx, width]
    float* m_columns;           // from part 2: a convolution's im2col input
};

} // namespace whisper
