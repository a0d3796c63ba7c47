/*
 * Runs the text decoder for one or several sequences in a single step. The tokens become
 * consecutive rows of a shared DecoderScratch, pass through the blocks together and end as one
 * logits vector per sequence, written into its DecoderState. Keys and values of earlier tokens
 * come from the state's cache, so just the new tokens are computed. A state's length moves on
 * after the last block, and cache rows past it are overwritten by later steps. A step changes both
 * states and scratch, so two threads must not use the same ones at once.
 */
#include "engines/whisper/Decoder.h"

#include "engines/core/WorkerPool.h"
#include "engines/whisper/Kernels.h"
#include "engines/whisper/MatMul.h"
#include "engines/whisper/RowKernels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace whisper {

namespace {

// With a pool the tasks run on several threads in no fixed order, so each must write to its own
// part of the output.
template <typename Task>
void forEach(core::WorkerPool* pool, size_t count, const Task& task)
{
    if (pool)
        pool->run(count, task);
    else
        for (size_t i = 0; i < count; ++i)
            task(i);
}

} // namespace

DecoderScratch::DecoderScratch(const WhisperModel& model, int rowCount)
    : rows(rowCount)
{
    const size_t width = size_t(model.hparams().nTextState);
    for (auto* buffer : {&x, &norm, &q, &k, &v, &attn, &proj})
        buffer->resize(size_t(rows) * width);
    hidden.resize(size_t(rows) * width * 4);
}

// The capacity is clamped so that a position stays below nTextCtx: with nTextCtx 448, a request
// for 1000 gives 448 and one for 0 gives 1.
DecoderState::DecoderState(const WhisperModel& model, int capacity)
    : m_capacity(std::clamp(capacity, 1, model.hparams().nTextCtx))
    , m_scratch(model, Decoder::kMaxRows)
{
    const HyperParameters& h = model.hparams();
    m_cacheFloats = size_t(h.nTextLayer) * size_t(m_capacity) * size_t(h.nTextState);
    // Keys fill the first m_cacheFloats floats and values the rest, which is where values()
    // begins.
    m_cache = core::AlignedMemory(2 * m_cacheFloats * sizeof(float));
    m_logits.resize(size_t(h.nVocab));
}

Decoder::Decoder(const WhisperModel& model)
    : m_model(model)
    , m_width(model.hparams().nTextState)
    , m_heads(model.hparams().nTextHead)
{
}

std::span<const float> Decoder::feed(DecoderState& state, const EncodedAudio& audio,
                                     std::span<const int32_t> tokens) const
{
    const DecoderStep step{&state, &audio, tokens};
    // The state's own scratch is used, so different sequences can step on different threads at
    // once.
    feed(std::span(&step, 1), state.m_scratch, nullptr);
    // A view into the state: the next step of this sequence overwrites it.
    return state.m_logits;
}

void Decoder::feed(std::span<const DecoderStep> steps, DecoderScratch& s, core::WorkerPool* pool) const
{
    const DecoderWeights& w = m_model.decoder();
    std::vector<Row> rows;
    // Capacities are checked before anything is computed, and m_length moves only at the end, so a
    // step refused here leaves the states as they were. A state may appear once per batch, since a
    // second entry would get the same positions.
    for (const DecoderStep& step : steps) {
        if (step.tokens.empty())
            throw std::invalid_argument("A decoding step needs a token");
        if (step.state->m_length + int(step.tokens.size()) > step.state->m_capacity)
            throw std::length_error("The decoder's sequence is full");
        // A state of length 5 fed 3 tokens gets rows at positions 5, 6 and 7.
        for (size_t i = 0; i < step.tokens.size(); ++i)
            rows.push_back({step.state, step.audio, step.state->m_length + int(i)});
    }
    const int64_t n = int64_t(rows.size());
    if (n > s.rows)
        throw std::invalid_argument("Too many tokens for one decoding step");

    // x = token embedding + position embedding
    int64_t r = 0;
    for (const DecoderStep& step : steps) {
        for (int32_t token : step.tokens) {
            if (token < 0 || token >= w.tokenEmbedding.rows)
                throw std::out_of_range("Token id outside the vocabulary");
            float* x = s.x.data() + r * m_width;
            kernels::expandRow(w.tokenEmbedding.type, w.tokenEmbedding.row(token), x, m_width);
            // rows was filled in this same order, so r finds the position of this token.
            kernels::add(x, w.positional.data() + size_t(rows[size_t(r)].position) * size_t(m_width), m_width);
            ++r;
        }
    }

    // Normalizes into norm and leaves x alone, as x is what the sublayer's output is added to.
    auto normRows = [&](const LayerNormWeights& ln) {
        for (int64_t i = 0; i < n; ++i)
            kernels::layerNorm(s.x.data() + i * m_width, ln.weight.data(), ln.bias.data(), s.norm.data() + i * m_width,
                               m_width);
    };
    // Projects into proj first, then adds that to x: the residual connection that ends each
    // sublayer.
    auto addProjection = [&](const Matrix& out, const Vector& bias, const std::vector<float>& from) {
        MatMul::linearRows({{out, bias.data(), s.proj.data()}}, from.data(), n, pool);
        kernels::add(s.x.data(), s.proj.data(), n * m_width);
    };

    for (size_t layer = 0; layer < w.blocks.size(); ++layer) {
        const DecoderBlockWeights& b = w.blocks[layer];
        normRows(b.attnLn);
        // One call makes three products of the same input; the keys have no bias.
        MatMul::linearRows({{b.attn.query, b.attn.queryBias.data(), s.q.data()},
                            {b.attn.key, nullptr, s.k.data()},
                            {b.attn.value, b.attn.valueBias.data(), s.v.data()}},
                           s.norm.data(), n, pool);
        selfAttention(rows, s, int(layer), pool);
        addProjection(b.attn.out, b.attn.outBias, s.attn);

        normRows(b.crossAttnLn);
        // q and attn are free again, because the self-attention's result is already in x.
        MatMul::linearRows({{b.crossAttn.query, b.crossAttn.queryBias.data(), s.q.data()}}, s.norm.data(), n, pool);
        crossAttention(rows, s, int(layer), pool);
        addProjection(b.crossAttn.out, b.crossAttn.outBias, s.attn);

        normRows(b.mlpLn);
        MatMul::linearRows({{b.mlp.fc1, b.mlp.fc1Bias.data(), s.hidden.data()}}, s.norm.data(), n, pool);
        kernels::gelu(s.hidden.data(), n * 4 * m_width);
        addProjection(b.mlp.fc2, b.mlp.fc2Bias, s.hidden);
    }

    // logits = ln(x of each sequence's last token) * token_embedding^T
    r = 0;
    int64_t last = 0;
    for (const DecoderStep& step : steps) {
        // r is now one past the sequence's last row: steps of 3 and 1 tokens pick rows 2 and 3.
        // Their normalized copies go to rows 0 and 1 of norm, one per sequence.
        r += int64_t(step.tokens.size());
        kernels::layerNorm(s.x.data() + (r - 1) * m_width, w.ln.weight.data(), w.ln.bias.data(),
                           s.norm.data() + last * m_width, m_width);
        step.state->m_length += int(step.tokens.size());
        ++last;
    }
    // Each sequence's logits go straight into its state; each embedding row is read once for all of them.
    const int64_t vocabulary = w.tokenEmbedding.rows;
    const int64_t chunk = 512;
    std::vector<const float*> inputs(steps.size());
    for (size_t e = 0; e < steps.size(); ++e)
        inputs[e] = s.norm.data() + int64_t(e) * m_width;
    // Rounded up: 1000 tokens make 2 chunks, 0 to 511 and 512 to 999. Chunks share no token id, so
    // no two tasks write the same logit.
    forEach(pool, size_t((vocabulary + chunk - 1) / chunk), [&](size_t c) {
        const int64_t first = int64_t(c) * chunk, end = std::min(vocabulary, first + chunk);
        // Kept per thread to spare an allocation per chunk; it holds one sum for each sequence.
        thread_local std::vector<float> sums;
        sums.resize(steps.size());
        for (int64_t o = first; o < end; ++o) {
            kernels::dotRows(w.tokenEmbedding.type, w.tokenEmbedding.row(o), inputs.data(), int(steps.size()), m_width,
                             sums.data());
            for (size_t e = 0; e < steps.size(); ++e)
                steps[e].state->m_logits[size_t(o)] = sums[e];
        }
    });
}

// Each new row attends to the cached keys of its own sequence up to and including itself, and each
// head's result lands in that head's slice of the row in attn.
void Decoder::selfAttention(const std::vector<Row>& rows, DecoderScratch& s, int layer, core::WorkerPool* pool) const
{
    const int64_t headSize = m_width / m_heads;
    const float scale = 1.0f / std::sqrt(float(headSize));
    // Store this step's keys and values first: later rows of a sequence see earlier ones.
    for (size_t r = 0; r < rows.size(); ++r) {
        DecoderState& st = *rows[r].state;
        // With capacity 10, layer 1 and position 3 is cache row 13.
        const size_t offset = (size_t(layer) * st.m_capacity + size_t(rows[r].position)) * size_t(m_width);
        std::copy_n(s.k.data() + r * size_t(m_width), m_width, st.keys() + offset);
        std::copy_n(s.v.data() + r * size_t(m_width), m_width, st.values() + offset);
    }
    // One task per row and head: with 6 heads, task 7 is row 1, head 1.
    forEach(pool, rows.size() * size_t(m_heads), [&](size_t task) {
        const size_t r = task / size_t(m_heads);
        const int64_t h = int64_t(task % size_t(m_heads));
        DecoderState& st = *rows[r].state;
        const float* keys = st.keys() + size_t(layer) * st.m_capacity * size_t(m_width) + h * headSize;
        const float* values = st.values() + size_t(layer) * st.m_capacity * size_t(m_width) + h * headSize;
        const int64_t visible = rows[r].position + 1; // causal
        thread_local std::vector<float> scores;
        scores.resize(size_t(visible));
        const float* q = s.q.data() + int64_t(r) * m_width + h * headSize;
        // A cached row holds all heads side by side, so a stride of m_width reaches the same head
        // at the next position.
        for (int64_t j = 0; j < visible; ++j)
            scores[size_t(j)] = kernels::dot(q, keys + j * m_width, headSize) * scale;
        kernels::softmax(scores.data(), visible);
        float* out = s.attn.data() + int64_t(r) * m_width + h * headSize;
        // addScaled adds to what is there, so the slice must start from zero.
        std::fill_n(out, headSize, 0.0f);
        for (int64_t j = 0; j < visible; ++j)
            kernels::addScaled(values + j * m_width, scores[size_t(j)], out, headSize);
    });
}

// The cached keys lie one dimension per row across all frames, so the scores build up dimension by
// dimension instead of by one dot product per frame. Nothing is masked: a token sees every frame.
void Decoder::crossAttention(const std::vector<Row>& rows, DecoderScratch& s, int layer, core::WorkerPool* pool) const
{
    const int64_t headSize = m_width / m_heads;
    const float scale = 1.0f / std::sqrt(float(headSize));
    forEach(pool, rows.size() * size_t(m_heads), [&](size_t task) {
        const size_t r = task / size_t(m_heads);
        const int64_t h = int64_t(task % size_t(m_heads));
        const EncodedAudio& audio = *rows[r].audio;
        const int64_t frames = audio.frames;
        const uint16_t* keys = audio.keys(layer, h * headSize);     // [headSize, frames]
        const uint16_t* values = audio.values(layer, h * headSize); // [headSize, frames]
        thread_local std::vector<float> scores;
        // Must be zeroed for each task: the buffer still holds the last task's scores, and the
        // loop below adds to it.
        scores.assign(size_t(frames), 0.0f);
        const float* q = s.q.data() + int64_t(r) * m_width + h * headSize;
        // The score is linear in q, so scaling q[d] here scales the whole sum.
        for (int64_t d = 0; d < headSize; ++d)
            kernels::addScaledHalf(keys + d * frames, q[d] * scale, scores.data(), frames);
        kernels::softmax(scores.data(), frames);
        float* out = s.attn.data() + int64_t(r) * m_width + h * headSize;
        // Each output is one value dimension summed over all frames, weighted by the scores.
        for (int64_t d = 0; d < headSize; ++d)
            out[d] = kernels::dotHalf(values + d * frames, scores.data(), frames);
    });
}

} // namespace whisper
