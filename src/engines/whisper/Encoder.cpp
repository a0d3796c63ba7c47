/*
 * Turns a mel spectrogram into encoder states and, for decoding, into each decoder layer's
 * cross-attention keys and values. Two convolutions fill x, each block adds its attention and MLP
 * results to x in place, and a final layer norm gives the states, from which crossKeysValues()
 * fills the EncodedAudio. The steps share one arena whose parts are reused, so their order matters
 * and one Encoder handles one window at a time. The work within a step is split over the pool.
 */
#include "engines/whisper/Encoder.h"

#include "engines/core/WorkerPool.h"
#include "engines/whisper/Kernels.h"
#include "engines/whisper/PanelKernels.h"
#include "engines/whisper/RowKernels.h"
#include "engines/whisper/TileKernels.h"

#include <algorithm>
#include <cmath>

namespace whisper {

namespace {

constexpr int64_t kQueryBlock = 96; // query rows per attention task; their scores stay in cache

// The arena's parts, each [ctx, width]. A step's buffers are parts no other
// live buffer uses at that step:
//   convolutions: conv = parts 0-1, columns from part 2 (conv1's, then conv2's: 3 parts), output to x
//   attention:    norm 0, q 1, k 2, v 3, attn 4; the projection goes to part 1, then joins x
//   MLP:          norm 0, hidden 1-4; the second product goes to part 0, then joins x
//   cross keys and values: states (or part 0), keys to part 2, values to part 3
constexpr int64_t kArenaParts = 5;
constexpr int64_t kColumnsPart = 2;

} // namespace

Encoder::Encoder(const WhisperModel& model, core::WorkerPool& pool)
    : m_model(model)
    , m_pool(pool)
    , m_ctx(model.hparams().nAudioCtx)
    , m_width(model.hparams().nAudioState)
{
    const size_t part = size_t(m_ctx * m_width);
    const size_t mels = size_t(model.hparams().nMels);
    // conv1 has 2 * ctx columns of mels * 3 floats, conv2 ctx columns of width * 3. Per audio
    // position 80 mels take 480 floats and a width of 384 takes 1152, so there the five parts
    // decide the arena's size; conv1 decides when twice the mels exceeds the width.
    const size_t conv1Columns = 2 * size_t(m_ctx) * mels * 3;
    m_x = core::AlignedMemory(part * sizeof(float));
    m_arena = core::AlignedMemory(std::max(kArenaParts * part, kColumnsPart * part + conv1Columns) * sizeof(float));
    float* arena = m_arena.as<float>();
    m_norm = arena;
    m_q = arena + part;
    m_k = arena + 2 * part;
    m_v = arena + 3 * part;
    m_attn = arena + 4 * part;
    // The hidden rows are four times as wide and run over q, k, v and attn, so the MLP may start
    // only after the attention's output has been projected.
    m_hidden = m_q;
    m_conv = arena;
    m_columns = arena + kColumnsPart * part;
}

// Keeps the states in out besides the cross-attention keys and values.
void Encoder::encode(const std::vector<float>& mel, EncodedAudio& out)
{
    out.states.resize(size_t(m_ctx * m_width));
    encodeInto(mel, out, out.states.data());
}

// Leaves out.states empty: the states stay in arena part 0 just long enough to compute the keys
// and values, which are what the decoder reads.
void Encoder::encodeForDecoding(const std::vector<float>& mel, EncodedAudio& out)
{
    out.states.clear();
    encodeInto(mel, out, m_norm);
}

void Encoder::encodeInto(const std::vector<float>& mel, EncodedAudio& out, float* states)
{
    // Set before crossKeysValues(), which computes the cache size and row offsets from them.
    out.frames = int(m_ctx);
    out.width = int(m_width);
    blocks(mel);
    layerNormRows(x(), m_model.encoder().lnPost, states, m_ctx);
    crossKeysValues(states, out);
}

// Stops at the states and computes no keys or values.
void Encoder::forward(const std::vector<float>& mel, std::vector<float>& states)
{
    blocks(mel);
    states.resize(size_t(m_ctx * m_width));
    layerNormRows(x(), m_model.encoder().lnPost, states.data(), m_ctx);
}

void Encoder::releaseScratch()
{
    m_x.discard();
    m_arena.discard();
    m_keyPanels.discard();
    m_valueTiles.discard();
    m_matmul.releaseScratch();
}

void Encoder::blocks(const std::vector<float>& mel)
{
    convolutions(mel);
    for (const EncoderBlockWeights& b : m_model.encoder().blocks)
        block(b);
}

void Encoder::convolutions(const std::vector<float>& mel)
{
    const EncoderWeights& w = m_model.encoder();
    const int64_t mels = m_model.hparams().nMels;
    // conv2 halves the frames, so mel must hold one row of 2 * ctx values for each mel band.
    const int64_t frames = 2 * m_ctx;

    // conv1: kernel 3, padding 1, over the mel frames. Column (i, k) of frame t is mel[i][t + k - 1].
    m_pool.runParts(frames, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            float* column = m_columns + t * mels * 3;
            for (int64_t i = 0; i < mels; ++i) {
                for (int64_t k = 0; k < 3; ++k) {
                    // The padding: frame 0 with k = 0 asks for frame -1 and gets zero, and so does
                    // the frame after the last.
                    const int64_t source = t + k - 1;
                    column[i * 3 + k] = (source >= 0 && source < frames) ? mel[size_t(i * frames + source)] : 0.0f;
                }
            }
        }
    });
    // With its neighbours gathered into each row, the convolution becomes a plain matrix product.
    m_matmul.linear(m_columns, frames, w.conv1, w.conv1Bias.data(), m_conv, &m_pool, {.gelu = true});

    // conv2: kernel 3, padding 1, stride 2. Column (i, k) of position t is conv1[2t + k - 1][i].
    m_pool.runParts(m_ctx, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            // conv1's columns have been used and are overwritten here; its output lies in the two
            // parts before them.
            float* column = m_columns + t * m_width * 3;
            for (int64_t k = 0; k < 3; ++k) {
                // Position 0 takes frames -1, 0 and 1, position 1 takes 1, 2 and 3, and the last
                // position ends on the last frame, so -1 alone falls outside.
                const int64_t source = 2 * t + k - 1;
                const float* in = (source >= 0 && source < frames) ? m_conv + source * m_width : nullptr;
                for (int64_t i = 0; i < m_width; ++i)
                    column[i * 3 + k] = in ? in[i] : 0.0f;
            }
        }
    });
    m_matmul.linear(m_columns, m_ctx, w.conv2, w.conv2Bias.data(), x(), &m_pool,
                    {.gelu = true, .add = w.positional.data()});
}

void Encoder::block(const EncoderBlockWeights& w)
{
    // x = x + attn(attn_ln(x))
    layerNormRows(x(), w.attnLn, m_norm, m_ctx);
    attention(w.attn);
    // The projection passes through q, which the attention has finished with.
    m_matmul.linear(m_attn, m_ctx, w.attn.out, w.attn.outBias.data(), m_q, &m_pool, {.addTo = x()});

    // x = x + mlp(mlp_ln(x)); the hidden layer takes the attention's parts
    layerNormRows(x(), w.mlpLn, m_norm, m_ctx);
    // norm is the input here and lies outside hidden; once this product is done it is free to take
    // the next one's output.
    m_matmul.linear(m_norm, m_ctx, w.mlp.fc1, w.mlp.fc1Bias.data(), m_hidden, &m_pool, {.gelu = true});
    m_matmul.linear(m_hidden, m_ctx, w.mlp.fc2, w.mlp.fc2Bias.data(), m_norm, &m_pool, {.addTo = x()});
}

// Reads norm and leaves the heads side by side in attn, not yet projected.
void Encoder::attention(const AttentionWeights& w)
{
    m_matmul.linear(m_norm, m_ctx, w.query, w.queryBias.data(), m_q, &m_pool);
    m_matmul.linear(m_norm, m_ctx, w.key, nullptr, m_k, &m_pool);
    m_matmul.linear(m_norm, m_ctx, w.value, w.valueBias.data(), m_v, &m_pool);

    const int64_t heads = m_model.hparams().nAudioHead;
    const int64_t headSize = m_width / heads;
    // Queries and keys are each scaled by headSize^-0.25, so the scores by headSize^-0.5.
    const float scale = 1.0f / std::sqrt(float(headSize));
    // Rounded up: 1500 positions give 16 blocks, the last with the 60 queries from 1440 on.
    const int64_t blocks = (m_ctx + kQueryBlock - 1) / kQueryBlock;

    // With tiles each head's keys and values are packed once for all its
    // blocks of queries; with 16-lane panels its keys are, and its values are
    // read as they lie (one panel row per key).
    const bool tiles = kernels::tileProductRuns();
    const bool panels = !tiles && kernels::panelProductRuns();
    if (tiles)
        packHeadsForTiles(heads, headSize);
    else if (panels)
        packHeadKeys(heads, headSize);
    // The distance between two heads in m_keyPanels, which must match the one the chosen packing
    // method used.
    const int64_t keyFloats = tiles ? kernels::tileFloats(m_ctx, headSize) : kernels::panelFloats(m_ctx, headSize);
    const int64_t valueFloats = kernels::tileFloats(headSize, m_ctx);

    m_pool.run(size_t(heads * blocks), [&](size_t task) {
        // Tasks count through the blocks of one head, then the next: with 16 blocks, task 17 is
        // head 1, queries 96 to 191.
        const int64_t h = int64_t(task) / blocks;
        const int64_t first = (int64_t(task) % blocks) * kQueryBlock;
        const int64_t rows = std::min(kQueryBlock, m_ctx - first);
        thread_local std::vector<float> scores;
        scores.resize(size_t(rows * m_ctx));
        const float* queries = m_q + first * m_width + h * headSize;
        // A task writes only its own query rows and its head's columns of attn, so tasks never
        // overlap.
        float* out = m_attn + first * m_width + h * headSize;
        const float* keys = m_keyPanels.as<float>() + h * keyFloats;
        if (tiles)
            kernels::tileProduct(queries, m_width, rows, kernels::Tiles{keys, m_ctx, headSize}, nullptr, scores.data(),
                                 m_ctx, scale);
        else if (panels)
            kernels::panelProduct(queries, m_width, rows, kernels::packed(keys, m_ctx, headSize), nullptr,
                                  scores.data(), m_ctx, scale);
        else
            MatMul::gemmTransposedB(rows, m_ctx, headSize, scale, queries, m_width, m_k + h * headSize, m_width,
                                    scores.data(), m_ctx);
        // Each query's scores become weights that sum to 1 over all positions before they are
        // applied to the values.
        for (int64_t r = 0; r < rows; ++r)
            kernels::softmax(scores.data() + r * m_ctx, m_ctx);
        if (tiles)
            kernels::tileProduct(scores.data(), m_ctx, rows,
                                 kernels::Tiles{m_valueTiles.as<float>() + h * valueFloats, headSize, m_ctx}, nullptr,
                                 out, m_width);
        else if (panels)
            kernels::panelProduct(scores.data(), m_ctx, rows,
                                  kernels::Panels{m_v + h * headSize, headSize, m_ctx, kernels::kPanelWidth, m_width},
                                  nullptr, out, m_width);
        else
            MatMul::gemm(rows, headSize, m_ctx, scores.data(), m_ctx, m_v + h * headSize, m_width, out, m_width);
    });
}

// One task per panel of a head, each filling its own panel behind that head's start, so even a
// single head is packed in parallel.
void Encoder::packHeadKeys(int64_t heads, int64_t headSize)
{
    const int64_t keyPanels = (m_ctx + kernels::kPanelWidth - 1) / kernels::kPanelWidth;
    const int64_t headFloats = kernels::panelFloats(m_ctx, headSize);
    // Grown before the tasks start, as they all write through this pointer.
    float* keys = grown(m_keyPanels, heads * headFloats);
    m_pool.run(size_t(heads * keyPanels), [&](size_t task) {
        const int64_t h = int64_t(task) / keyPanels, p = int64_t(task) % keyPanels;
        // The stride is a whole row in bytes, because a head's slice is read out of rows that hold
        // all heads.
        kernels::packPanels(TensorType::F32, reinterpret_cast<const uint8_t*>(m_k + h * headSize),
                            size_t(m_width) * sizeof(float), m_ctx, headSize, p, p + 1, keys + h * headFloats);
    });
}

void Encoder::packHeadsForTiles(int64_t heads, int64_t headSize)
{
    const int64_t keyBlocks = kernels::tileBlocks(m_ctx), valueBlocks = kernels::tileBlocks(headSize);
    const int64_t keyFloats = kernels::tileFloats(m_ctx, headSize), valueFloats = kernels::tileFloats(headSize, m_ctx);
    float* keys = grown(m_keyPanels, heads * keyFloats);
    float* values = grown(m_valueTiles, heads * valueFloats);
    const int64_t perHead = keyBlocks + valueBlocks;
    m_pool.run(size_t(heads * perHead), [&](size_t task) {
        // A head's key blocks come first, then its value blocks: with 3 and 2 of them, task 9 is
        // head 1 with b = 4, so value block 1.
        const int64_t h = int64_t(task) / perHead, b = int64_t(task) % perHead;
        // The scores need one output per key, a row of m_k; the weighted sums need one per value
        // dimension, a column of m_v, hence the packing from columns.
        if (b < keyBlocks)
            kernels::packTiles(TensorType::F32, reinterpret_cast<const uint8_t*>(m_k + h * headSize),
                               size_t(m_width) * sizeof(float), m_ctx, headSize, b, b + 1, keys + h * keyFloats);
        else
            kernels::packTilesFromColumns(m_v + h * headSize, m_width, headSize, m_ctx, b - keyBlocks,
                                          b - keyBlocks + 1, values + h * valueFloats);
    });
}

// Replaces a block that is too small without keeping its contents, and never shrinks one, so
// callers must pack anew after each call.
float* Encoder::grown(core::AlignedMemory& memory, int64_t floats)
{
    const size_t bytes = size_t(floats) * sizeof(float);
    if (memory.size() < bytes)
        memory = core::AlignedMemory(bytes);
    return memory.as<float>();
}

void Encoder::crossKeysValues(const float* states, EncodedAudio& out)
{
    const auto& blocks = m_model.decoder().blocks;
    out.layers = int(blocks.size());
    // Two sides of two-byte values: 4 layers, width 384 and 1500 frames make 9216000 bytes. A
    // block of exactly that size is reused, as all its rows are written again below.
    const size_t bytes = 2 * out.halvesPerSide() * sizeof(uint16_t);
    if (out.crossCache.size() != bytes)
        out.crossCache = core::AlignedMemory(bytes);
    for (size_t layer = 0; layer < blocks.size(); ++layer) {
        const AttentionWeights& w = blocks[layer].crossAttn;
        // states may lie in arena part 0, so the products go to parts 2 and 3.
        m_matmul.linear(states, m_ctx, w.key, nullptr, m_k, &m_pool);
        m_matmul.linear(states, m_ctx, w.value, w.valueBias.data(), m_v, &m_pool);
        // Transpose into one row of frames per state dimension, as half floats.
        uint16_t* keys = out.keys(int(layer), 0);
        uint16_t* values = out.values(int(layer), 0);
        m_pool.runParts(m_width, [&](int64_t begin, int64_t end) {
            // Gathers one dimension over all frames, so that toHalf converts a contiguous run.
            std::vector<float> row;
            row.resize(size_t(m_ctx));
            // Each d is one row of keys and one of values in the output, so threads never write
            // the same row.
            for (int64_t d = begin; d < end; ++d) {
                for (int64_t t = 0; t < m_ctx; ++t)
                    row[size_t(t)] = m_k[size_t(t * m_width + d)];
                kernels::toHalf(row.data(), keys + d * m_ctx, m_ctx);
                for (int64_t t = 0; t < m_ctx; ++t)
                    row[size_t(t)] = m_v[size_t(t * m_width + d)];
                kernels::toHalf(row.data(), values + d * m_ctx, m_ctx);
            }
        });
    }
}

// Each row is normalized by itself, so how the pool splits them does not change the result.
void Encoder::layerNormRows(const float* x, const LayerNormWeights& w, float* out, int64_t rows)
{
    m_pool.runParts(rows, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r)
            kernels::layerNorm(x + r * m_width, w.weight.data(), w.bias.data(), out + r * m_width, m_width);
    });
}

} // namespace whisper
