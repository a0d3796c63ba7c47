#pragma once

#include "engines/whisper/ModelFile.h"
#include "engines/whisper/TensorType.h"

#include <cstdint>
#include <vector>

namespace whisper {

/// A weight matrix in its stored element type: `rows` rows of `cols` values,
/// row-major (a linear layer's output features by its input features).
struct Matrix
{
    TensorType type = TensorType::F32;
    int64_t rows = 0;
    int64_t cols = 0;
    const uint8_t* data = nullptr;

    size_t rowStride() const { return rowBytes(type, cols); }
    const uint8_t* row(int64_t index) const { return data + size_t(index) * rowStride(); }

    /// The weights as floats where they can be read as such: f32 on a 4-byte
    /// boundary (the file may place a tensor anywhere). Null otherwise.
    const float* floats() const
    {
        return type == TensorType::F32 && reinterpret_cast<uintptr_t>(data) % alignof(float) == 0
            ? reinterpret_cast<const float*>(data)
            : nullptr;
    }
};

using Vector = std::vector<float>;

struct LayerNormWeights
{
    Vector weight; // [n_state]
    Vector bias;   // [n_state]
};

/// Multi-head attention; the key projection has no bias.
struct AttentionWeights
{
    Matrix query;     // [n_state, n_state]
    Vector queryBias; // [n_state]
    Matrix key;       // [n_state, n_state]
    Matrix value;     // [n_state, n_state]
    Vector valueBias; // [n_state]
    Matrix out;       // [n_state, n_state]
    Vector outBias;   // [n_state]
};

struct MlpWeights
{
    Matrix fc1;     // mlp.0.weight [4 n_state, n_state]
    Vector fc1Bias; // [4 n_state]
    Matrix fc2;     // mlp.2.weight [n_state, 4 n_state]
    Vector fc2Bias; // [n_state]
};

struct EncoderBlockWeights
{
    LayerNormWeights attnLn;
    AttentionWeights attn;
    LayerNormWeights mlpLn;
    MlpWeights mlp;
};

struct DecoderBlockWeights
{
    LayerNormWeights attnLn;
    AttentionWeights attn;
    LayerNormWeights crossAttnLn;
    AttentionWeights crossAttn;
    LayerNormWeights mlpLn;
    MlpWeights mlp;
};

struct EncoderWeights
{
    Matrix conv1;     // encoder.conv1.weight [n_state, n_mels x 3] (input channel major, tap minor)
    Vector conv1Bias; // [n_state]
    Matrix conv2;     // encoder.conv2.weight [n_state, n_state x 3]
    Vector conv2Bias; // [n_state]
    Vector positional; // encoder.positional_embedding [n_audio_ctx, n_state] (sinusoids)
    std::vector<EncoderBlockWeights> blocks;
    LayerNormWeights lnPost;
};

struct DecoderWeights
{
    Matrix tokenEmbedding; // decoder.token_embedding.weight [n_vocab, n_state]; also the output projection
    Vector positional;     // decoder.positional_embedding [n_text_ctx, n_state] (learned)
    std::vector<DecoderBlockWeights> blocks;
    LayerNormWeights ln;
};

/// Finds every tensor of the architecture in `file` by its state-dictionary
/// name and checks its shape against the hyper-parameters. Matrices point into
/// the file's mapping (kept in their stored type); vectors are copied as floats.
/// Throws ModelFileError naming the first missing or misshapen tensor.
EncoderWeights bindEncoderWeights(const ModelFile& file);
DecoderWeights bindDecoderWeights(const ModelFile& file);

} // namespace whisper
