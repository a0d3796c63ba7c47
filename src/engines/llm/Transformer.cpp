#include "engines/llm/Transformer.h"

#include "engines/core/WorkerPool.h"
#include "engines/llm/AttentionKernels.h"
#include "engines/llm/KvCache.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <string>

namespace llm {

namespace {

enum ScratchBuffer { X, Normed, Query, Key, Value, Attended, Gate, Up, Sum, ScratchBufferCount };

/// Rotary frequencies theta^(-2i/d), with Llama 3's long-context rescaling.
std::vector<double> inverseFrequencies(const ModelConfig& config)
{
    const int half = config.headDim / 2;
    std::vector<double> inverse(static_cast<size_t>(half));
    for (int i = 0; i < half; ++i) {
        double f = std::pow(config.ropeTheta, -2.0 * i / config.headDim);
        if (config.hasLlama3Scaling) {
            const auto& s = config.ropeScaling;
            const double wavelength = 2.0 * std::numbers::pi / f;
            const double lowWavelength = s.originalMaxPositions / s.lowFreqFactor;
            const double highWavelength = s.originalMaxPositions / s.highFreqFactor;
            if (wavelength > lowWavelength) {
                f /= s.factor;
            } else if (wavelength >= highWavelength) {
                const double smooth = (s.originalMaxPositions / wavelength - s.lowFreqFactor)
                    / (s.highFreqFactor - s.lowFreqFactor);
                f = (1.0 - smooth) * f / s.factor + smooth * f;
            }
        }
        inverse[size_t(i)] = f;
    }
    return inverse;
}

} // namespace

Transformer::Scratch::Scratch(const ModelConfig& c, int64_t maxTokens, BufferPool& pool)
    : m_maxTokens(maxTokens)
{
    const int64_t attention = int64_t(c.heads) * c.headDim;
    const int64_t kv = int64_t(c.kvHeads) * c.headDim;
    const int64_t widest = std::max<int64_t>({c.hiddenSize, attention, c.intermediateSize, c.vocabSize});
    const int64_t sizes[ScratchBufferCount] = {
        c.hiddenSize, c.hiddenSize, attention, kv, kv, attention, c.intermediateSize, c.intermediateSize,
        widest};
    for (int64_t size : sizes)
        m_buffers.push_back(pool.acquire(size_t(size * maxTokens) * sizeof(float)));
}

Transformer::Transformer(const ModelConfig& config, const ModelWeights& weights, core::WorkerPool& pool)
    : m_config(config)
    , m_weights(weights)
    , m_pool(pool)
    , m_inverseFrequencies(inverseFrequencies(config))
{
}

void Transformer::embed(const int* tokens, int64_t count, float* x)
{
    const int64_t hidden = m_config.hiddenSize;
    for (int64_t t = 0; t < count; ++t)
        if (tokens[t] < 0 || tokens[t] >= m_weights.embedding.rows())
            throw GenerationError("The token id " + std::to_string(tokens[t]) + " is outside the vocabulary");
    m_pool.run(size_t(count), [&](size_t t) { m_weights.embedding.dequantizeRow(tokens[t], x + int64_t(t) * hidden); });
}

void Transformer::normRows(const float* x, const std::vector<float>& weight, int64_t count, float* out)
{
    const auto n = int64_t(weight.size());
    m_pool.run(size_t(count), [&](size_t t) {
        kernels::rmsNorm(x + int64_t(t) * n, weight.data(), m_config.rmsNormEps, out + int64_t(t) * n, n);
    });
}

void Transformer::multiply(std::initializer_list<Product> products, const float* x, int64_t count,
                           kernels::QuantizedRows& a)
{
    // The products of one list share their input and its grouping.
    quantizeFor(*products.begin()->w, x, count, a);
    multiplyQuantized(products, a);
}

void Transformer::quantizeFor(const QuantizedMatrix& w, const float* x, int64_t count, kernels::QuantizedRows& a)
{
    kernels::resize(a, count, w.cols(), w.groupSize());
    m_pool.run(size_t(count), [&](size_t t) { kernels::quantizeRows(x, int64_t(t), 1, a); });
}

void Transformer::multiplyQuantized(std::initializer_list<Product> products, const kernels::QuantizedRows& a)
{
    // The products' blocks are shared out as one run, one product's after
    // another's, so an item may end in the next product: a list of small
    // products (a layer's keys and values) is balanced like one large one.
    struct Item
    {
        int64_t first, count;
    };
    int64_t total = 0;
    for (const Product& p : products)
        total += p.w->blocks();
    // The products of one list share their input, so their rows are as long.
    const int64_t largest = largestItem(products.begin()->w->cols() * 8, a.rows);
    std::vector<Item> items;
    for (int64_t b = 0; b < total;) {
        const int64_t blocks = shrinkingItem(total - b, largest, a.rows); // never more than are left
        items.push_back({b, blocks});
        b += blocks;
    }
    m_pool.run(items.size(), [&](size_t i) {
        const int64_t end = items[i].first + items[i].count;
        int64_t start = 0; // of the product at hand in the run
        for (const Product& p : products) {
            const int64_t from = std::max(items[i].first, start), to = std::min(end, start + p.w->blocks());
            if (from < to)
                kernels::multiply(*p.w, from - start, to - from, a, p.y, p.w->rows());
            start += p.w->blocks();
        }
    });
}

int64_t Transformer::largestItem(int64_t unitBytes, int64_t tokens)
{
    // A prompt's tokens reuse an item's weights from the core's caches, so its
    // items stay within 256 KiB of weights. A single token reads each weight
    // once: there a thread's items are as long as the sharing allows, since
    // every new item is a new stream the memory has to ramp up to.
    if (tokens == 1)
        return std::numeric_limits<int64_t>::max();
    return std::max<int64_t>(1, 262144 / unitBytes);
}

int64_t Transformer::shrinkingItem(int64_t remaining, int64_t largest, int64_t tokens) const
{
    // Items are taken in order, so items that shrink with the work left let
    // the threads finish together instead of waiting on one large last item.
    // A single token's item is a new stream from memory whose first lines
    // are waited for, so there the items start twice as large and are half
    // as many.
    const int64_t share = tokens == 1 ? m_pool.threads() : 2 * m_pool.threads();
    return std::clamp<int64_t>(remaining / share, 1, largest);
}

void Transformer::gatedProducts(const LayerWeights& layer, const float* normed, int64_t count, Scratch& s)
{
    // Items of whole groups of the down product's input: each takes the same
    // rows of gate and up, joins them and quantises its groups of the result,
    // so nothing between the two products runs on one thread alone.
    constexpr int64_t kRows = QuantizedMatrix::kBlockRows;
    const int64_t inter = m_config.intermediateSize;
    const int groupSize = layer.down.groupSize();
    const int64_t unit = std::lcm(kRows, int64_t(groupSize));
    const int64_t largest = largestItem(layer.gate.cols() * unit / 2, count);
    std::vector<int64_t> starts;
    for (int64_t first = 0; first < inter; first += shrinkingItem((inter - first + unit - 1) / unit, largest, count) * unit)
        starts.push_back(first);
    starts.push_back(inter);
    float* gate = s.floats(Gate);
    float* up = s.floats(Up);
    quantizeFor(layer.gate, normed, count, s.m_quantized);
    kernels::resize(s.m_joined, count, inter, groupSize);
    m_pool.run(starts.size() - 1, [&](size_t item) {
        const int64_t first = starts[item];
        const int64_t rows = starts[item + 1] - first;
        const int64_t blocks = (rows + kRows - 1) / kRows;
        kernels::multiply(layer.gate, first / kRows, blocks, s.m_quantized, gate, inter);
        kernels::multiply(layer.up, first / kRows, blocks, s.m_quantized, up, inter);
        for (int64_t t = 0; t < count; ++t) {
            kernels::siluMultiply(gate + t * inter + first, up + t * inter + first, rows);
            kernels::quantizeGroups(gate, t, first / groupSize, rows / groupSize, s.m_joined);
        }
    });
}

void Transformer::rotationTable(int64_t count, int64_t first)
{
    const int half = m_config.headDim / 2;
    m_rotation.resize(size_t(count * half * 2));
    for (int64_t t = 0; t < count; ++t)
        for (int i = 0; i < half; ++i) {
            const double angle = double(first + t) * m_inverseFrequencies[size_t(i)];
            m_rotation[size_t((t * half + i) * 2)] = float(std::cos(angle));
            m_rotation[size_t((t * half + i) * 2 + 1)] = float(std::sin(angle));
        }
}

void Transformer::rotate(float* head, int64_t token) const
{
    const int half = m_config.headDim / 2;
    const float* table = m_rotation.data() + token * half * 2;
    for (int i = 0; i < half; ++i) {
        const float c = table[2 * i];
        const float s = table[2 * i + 1];
        const float a = head[i];
        const float b = head[i + half];
        head[i] = a * c - b * s;
        head[i + half] = b * c + a * s;
    }
}

void Transformer::prepareHead(int layer, int64_t t, int h, int64_t first, float* q, float* k, const float* v,
                              KvCache& cache) const
{
    const LayerWeights& weights = m_weights.layers[size_t(layer)];
    const int hd = m_config.headDim;
    const bool isQuery = h < m_config.heads;
    const int kvHead = h - m_config.heads;
    float* head = isQuery ? q + (t * m_config.heads + h) * hd : k + (t * m_config.kvHeads + kvHead) * hd;
    if (m_config.architecture == Architecture::Qwen3)
        kernels::rmsNorm(head, (isQuery ? weights.queryNorm : weights.keyNorm).data(), m_config.rmsNormEps, head, hd);
    rotate(head, t);
    if (!isQuery) // the rotated key and its value go into the cache
        cache.store(layer, kvHead, first + t, 1, k + t * m_config.kvHeads * hd, v + t * m_config.kvHeads * hd);
}

void Transformer::headNormsAndRotation(int layer, int64_t count, int64_t first, float* q, float* k, const float* v,
                                       KvCache& cache)
{
    const int heads = m_config.heads + m_config.kvHeads;
    auto task = [&](size_t index) {
        prepareHead(layer, int64_t(index) / heads, int(int64_t(index) % heads), first, q, k, v, cache);
    };
    // One token's heads are too little work to share out.
    if (count == 1) {
        for (int i = 0; i < heads; ++i)
            task(size_t(i));
        return;
    }
    m_pool.run(size_t(count * heads), task);
}

bool Transformer::attendsInOneLoop(int64_t count, const QuantizedMatrix& output) const
{
    const int perKv = m_config.heads / m_config.kvHeads;
    return count == 1 && perKv <= kernels::QueryTile::kLanes
        && (int64_t(perKv) * m_config.headDim) % output.groupSize() == 0;
}

void Transformer::tokenAttention(int layer, int64_t first, KvCache& cache, Scratch& s, const QuantizedMatrix& output)
{
    // One item per key-value head: its key, value and queries, their
    // attention and its columns of the output product's input, so nothing
    // between the two products runs on one thread alone.
    const int perKv = m_config.heads / m_config.kvHeads;
    const int64_t groupsPerHead = int64_t(perKv) * m_config.headDim / output.groupSize();
    float* q = s.floats(Query);
    float* attended = s.floats(Attended);
    kernels::resize(s.m_quantized, 1, output.cols(), output.groupSize());
    m_pool.run(size_t(m_config.kvHeads), [&](size_t index) {
        const int g = int(index);
        prepareHead(layer, 0, m_config.heads + g, first, q, s.floats(Key), s.floats(Value), cache);
        for (int h = g * perKv; h < (g + 1) * perKv; ++h)
            prepareHead(layer, 0, h, first, q, s.floats(Key), s.floats(Value), cache);
        attendTile(layer, q, 1, first, cache, attended, g, 0);
        kernels::quantizeGroups(attended, 0, g * groupsPerHead, groupsPerHead, s.m_quantized);
    });
}

void Transformer::attention(int layer, const float* q, int64_t count, int64_t first, const KvCache& cache, float* out)
{
    // Work items: one key-value head and up to 16 of its (token, query head)
    // pairs, attended together so each key and value is expanded once.
    constexpr int lanes = kernels::QueryTile::kLanes;
    const int64_t tilesPerHead = (count * (m_config.heads / m_config.kvHeads) + lanes - 1) / lanes;
    m_pool.run(size_t(tilesPerHead * m_config.kvHeads), [&](size_t index) {
        attendTile(layer, q, count, first, cache, out, int(int64_t(index) / tilesPerHead),
                   (int64_t(index) % tilesPerHead) * lanes);
    });
}

void Transformer::attendTile(int layer, const float* q, int64_t count, int64_t first, const KvCache& cache, float* out,
                             int g, int64_t firstPair) const
{
    const int hd = m_config.headDim;
    const int perKv = m_config.heads / m_config.kvHeads;
    const int64_t stride = int64_t(m_config.heads) * hd;
    const float scale = 1.0f / std::sqrt(float(hd));
    constexpr int lanes = kernels::QueryTile::kLanes;
    const int64_t pairs = count * perKv;
    thread_local std::vector<float> buffers;
    buffers.resize(size_t(4 * lanes * hd));
    kernels::QueryTile tile;
    tile.headDim = hd;
    tile.lanes = int(std::min<int64_t>(lanes, pairs - firstPair));
    tile.queries = buffers.data();
    tile.output = buffers.data() + lanes * hd;
    std::fill(tile.queries, tile.queries + lanes * hd, 0.0f);
    auto rowOf = [&](int lane) {
        const int64_t pair = firstPair + lane;
        return (pair / perKv) * stride + (int64_t(g) * perKv + pair % perKv) * hd;
    };
    for (int lane = 0; lane < tile.lanes; ++lane) {
        const float* row = q + rowOf(lane);
        for (int d = 0; d < hd; ++d)
            tile.queries[d * lanes + lane] = row[d] * scale;
        tile.lastKey[lane] = first + (firstPair + lane) / perKv;
    }
    kernels::attend(tile, cache, layer, g, buffers.data() + 2 * lanes * hd);
    for (int lane = 0; lane < tile.lanes; ++lane) {
        float* row = out + rowOf(lane);
        for (int d = 0; d < hd; ++d)
            row[d] = tile.output[d * lanes + lane];
    }
}

void Transformer::addRows(float* x, const float* y, int64_t count, int64_t cols)
{
    m_pool.run(size_t(count), [&](size_t t) {
        float* a = x + int64_t(t) * cols;
        const float* b = y + int64_t(t) * cols;
        for (int64_t i = 0; i < cols; ++i)
            a[i] += b[i];
    });
}

void Transformer::forward(const int* tokens, int64_t count, KvCache& cache, Scratch& s, float* logits)
{
    if (count <= 0 || count > s.maxTokens())
        throw GenerationError("A forward step of " + std::to_string(count) + " tokens does not fit its buffers");
    const int64_t first = cache.length();
    const int64_t hidden = m_config.hiddenSize;
    cache.reserve(first + count);
    float* x = s.floats(X);
    float* normed = s.floats(Normed);
    float* sum = s.floats(Sum);
    kernels::QuantizedRows& a = s.m_quantized;

    embed(tokens, count, x);
    rotationTable(count, first);
    for (int l = 0; l < m_config.layers; ++l) {
        const LayerWeights& layer = m_weights.layers[size_t(l)];
        // Attention block.
        normRows(x, layer.inputNorm, count, normed);
        multiply({{&layer.query, s.floats(Query)}, {&layer.key, s.floats(Key)}, {&layer.value, s.floats(Value)}},
                 normed, count, a);
        if (attendsInOneLoop(count, layer.output)) {
            tokenAttention(l, first, cache, s, layer.output);
            multiplyQuantized({{&layer.output, sum}}, a);
        } else {
            headNormsAndRotation(l, count, first, s.floats(Query), s.floats(Key), s.floats(Value), cache);
            attention(l, s.floats(Query), count, first, cache, s.floats(Attended));
            multiply({{&layer.output, sum}}, s.floats(Attended), count, a);
        }
        addRows(x, sum, count, hidden);
        // Feed-forward block.
        normRows(x, layer.postAttentionNorm, count, normed);
        gatedProducts(layer, normed, count, s);
        multiplyQuantized({{&layer.down, sum}}, s.m_joined);
        addRows(x, sum, count, hidden);
    }
    cache.setLength(first + count);
    if (!logits)
        return;
    const QuantizedMatrix& head = m_weights.logitsMatrix(m_config);
    kernels::rmsNorm(x + (count - 1) * hidden, m_weights.finalNorm.data(), m_config.rmsNormEps, normed, hidden);
    multiply({{&head, logits}}, normed, 1, a);
}

} // namespace llm
