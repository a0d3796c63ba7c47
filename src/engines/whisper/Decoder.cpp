#include "engines/whisper/Decoder.h"

#include "engines/whisper/Kernels.h"
#include "engines/whisper/RowKernels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace whisper {

DecoderState::DecoderState(const WhisperModel& model, int capacity)
    : m_capacity(std::clamp(capacity, 1, model.hparams().nTextCtx))
{
    const HyperParameters& h = model.hparams();
    const size_t width = size_t(h.nTextState);
    const size_t rows = Decoder::kMaxTokensPerFeed;
    m_keys.resize(size_t(h.nTextLayer) * size_t(m_capacity) * width);
    m_values.resize(m_keys.size());
    for (auto* buffer : {&m_x, &m_norm, &m_q, &m_k, &m_v, &m_attn, &m_proj})
        buffer->resize(rows * width);
    m_hidden.resize(rows * width * 4);
    m_scores.resize(size_t(std::max(m_capacity, h.nAudioCtx)));
    m_logits.resize(size_t(h.nVocab));
}

Decoder::Decoder(const WhisperModel& model)
    : m_model(model)
    , m_width(model.hparams().nTextState)
    , m_heads(model.hparams().nTextHead)
{
}

std::span<const float> Decoder::feed(DecoderState& s, const EncodedAudio& audio,
                                     std::span<const int32_t> tokens) const
{
    const DecoderWeights& w = m_model.decoder();
    const int64_t rows = int64_t(tokens.size());
    if (rows < 1 || rows > kMaxTokensPerFeed)
        throw std::invalid_argument("The decoder takes 1 to 16 tokens at a time");
    if (s.m_length + rows > s.m_capacity)
        throw std::length_error("The decoder's sequence is full");

    // x = token embedding + position embedding
    for (int64_t r = 0; r < rows; ++r) {
        const int32_t token = tokens[size_t(r)];
        if (token < 0 || token >= w.tokenEmbedding.rows)
            throw std::out_of_range("Token id outside the vocabulary");
        float* x = s.m_x.data() + r * m_width;
        kernels::expandRow(w.tokenEmbedding.type, w.tokenEmbedding.row(token), x, m_width);
        kernels::add(x, w.positional.data() + (s.m_length + r) * m_width, m_width);
    }

    for (size_t layer = 0; layer < w.blocks.size(); ++layer) {
        const DecoderBlockWeights& b = w.blocks[layer];
        for (int64_t r = 0; r < rows; ++r)
            kernels::layerNorm(s.m_x.data() + r * m_width, b.attnLn.weight.data(), b.attnLn.bias.data(),
                               s.m_norm.data() + r * m_width, m_width);
        selfAttention(s, int(layer), b.attn, rows);
        for (int64_t r = 0; r < rows; ++r)
            kernels::layerNorm(s.m_x.data() + r * m_width, b.crossAttnLn.weight.data(), b.crossAttnLn.bias.data(),
                               s.m_norm.data() + r * m_width, m_width);
        crossAttention(s, audio, int(layer), b.crossAttn, rows);
        for (int64_t r = 0; r < rows; ++r)
            kernels::layerNorm(s.m_x.data() + r * m_width, b.mlpLn.weight.data(), b.mlpLn.bias.data(),
                               s.m_norm.data() + r * m_width, m_width);
        mlp(s, b.mlp, rows);
    }
    s.m_length += int(rows);

    // logits = ln(x_last) * token_embedding^T
    const float* last = s.m_x.data() + (rows - 1) * m_width;
    kernels::layerNorm(last, w.ln.weight.data(), w.ln.bias.data(), s.m_norm.data(), m_width);
    s.m_matmul.linear(s.m_norm.data(), 1, w.tokenEmbedding, nullptr, s.m_logits.data());
    return s.m_logits;
}

void Decoder::selfAttention(DecoderState& s, int layer, const AttentionWeights& w, int64_t rows) const
{
    s.m_matmul.linear(s.m_norm.data(), rows, w.query, w.queryBias.data(), s.m_q.data());
    s.m_matmul.linear(s.m_norm.data(), rows, w.key, nullptr, s.m_k.data());
    s.m_matmul.linear(s.m_norm.data(), rows, w.value, w.valueBias.data(), s.m_v.data());
    float* keys = s.m_keys.data() + size_t(layer) * s.m_capacity * m_width;
    float* values = s.m_values.data() + size_t(layer) * s.m_capacity * m_width;
    std::copy_n(s.m_k.data(), rows * m_width, keys + s.m_length * m_width);
    std::copy_n(s.m_v.data(), rows * m_width, values + s.m_length * m_width);

    const int64_t headSize = m_width / m_heads;
    const float scale = 1.0f / std::sqrt(float(headSize));
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t visible = s.m_length + r + 1; // causal: this position and those before it
        float* out = s.m_attn.data() + r * m_width;
        std::fill_n(out, m_width, 0.0f);
        for (int64_t h = 0; h < m_heads; ++h) {
            const float* q = s.m_q.data() + r * m_width + h * headSize;
            for (int64_t j = 0; j < visible; ++j)
                s.m_scores[size_t(j)] = kernels::dot(q, keys + j * m_width + h * headSize, headSize) * scale;
            kernels::softmax(s.m_scores.data(), visible);
            float* o = out + h * headSize;
            for (int64_t j = 0; j < visible; ++j) {
                const float p = s.m_scores[size_t(j)];
                const float* v = values + j * m_width + h * headSize;
                for (int64_t d = 0; d < headSize; ++d)
                    o[d] += p * v[d];
            }
        }
    }
    s.m_matmul.linear(s.m_attn.data(), rows, w.out, w.outBias.data(), s.m_proj.data());
    kernels::add(s.m_x.data(), s.m_proj.data(), rows * m_width);
}

void Decoder::crossAttention(DecoderState& s, const EncodedAudio& audio, int layer, const AttentionWeights& w,
                             int64_t rows) const
{
    s.m_matmul.linear(s.m_norm.data(), rows, w.query, w.queryBias.data(), s.m_q.data());
    const uint16_t* keys = audio.keys(layer);
    const uint16_t* values = audio.values(layer);
    const int64_t frames = audio.frames;
    const int64_t headSize = m_width / m_heads;
    const float scale = 1.0f / std::sqrt(float(headSize));
    for (int64_t r = 0; r < rows; ++r) {
        float* out = s.m_attn.data() + r * m_width;
        std::fill_n(out, m_width, 0.0f);
        for (int64_t h = 0; h < m_heads; ++h) {
            const float* q = s.m_q.data() + r * m_width + h * headSize;
            for (int64_t t = 0; t < frames; ++t)
                s.m_scores[size_t(t)] = kernels::dotHalf(keys + t * m_width + h * headSize, q, headSize) * scale;
            kernels::softmax(s.m_scores.data(), frames);
            float* o = out + h * headSize;
            for (int64_t t = 0; t < frames; ++t)
                kernels::addScaledHalf(values + t * m_width + h * headSize, s.m_scores[size_t(t)], o, headSize);
        }
    }
    s.m_matmul.linear(s.m_attn.data(), rows, w.out, w.outBias.data(), s.m_proj.data());
    kernels::add(s.m_x.data(), s.m_proj.data(), rows * m_width);
}

void Decoder::mlp(DecoderState& s, const MlpWeights& w, int64_t rows) const
{
    s.m_matmul.linear(s.m_norm.data(), rows, w.fc1, w.fc1Bias.data(), s.m_hidden.data());
    kernels::gelu(s.m_hidden.data(), rows * 4 * m_width);
    s.m_matmul.linear(s.m_hidden.data(), rows, w.fc2, w.fc2Bias.data(), s.m_proj.data());
    kernels::add(s.m_x.data(), s.m_proj.data(), rows * m_width);
}

} // namespace whisper
