/*
 * Lays out and fills the block storage behind the cache's rows. The constructor fixes the byte
 * size of one layer's share of a block, reserve appends pool blocks, and store quantises float
 * vectors into the rows that key and value locate. store neither grows the cache nor changes its
 * length, so reserve must already cover the positions written.
 */
#include "engines/llm/KvCache.h"

#include "engines/llm/ModelError.h"
#include "engines/llm/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace llm {

KvCache::KvCache(int layers, int kvHeads, int headDim, int groupSize, BufferPool& pool)
    : m_layers(layers)
    , m_kvHeads(kvHeads)
    , m_headDim(headDim)
    , m_groupSize(std::min(groupSize, headDim))
    , m_pool(pool)
{
    if (m_headDim % m_groupSize != 0)
        throw ModelError("The head size does not split into key-value groups");
    // For 1 head of size 64 in groups of 64: 512 vectors take 32768 bytes, plus 512 scales and 512
    // biases of 4 bytes, 36864 in all.
    const size_t vectors = size_t(2 * kvHeads * kBlockPositions);
    m_layerBytes = vectors * size_t(headDim) + 2 * vectors * size_t(groups()) * sizeof(float);
    m_layerBytes = (m_layerBytes + 63) / 64 * 64;
}

void KvCache::reserve(int64_t positions)
{
    // 257 positions need two blocks; blocks already held stay in place.
    while (int64_t(m_blocks.size()) * kBlockPositions < positions)
        m_blocks.push_back(m_pool.acquire(m_layerBytes * size_t(m_layers)));
}

void KvCache::quantize(const float* x, uint8_t* q, float* scale, float* bias) const
{
    for (int g = 0; g < groups(); ++g)
        kernels::affineBytes(x + g * m_groupSize, m_groupSize, q + g * m_groupSize, scale[g], bias[g]);
}

void KvCache::store(int layer, int head, int64_t first, int64_t count, const float* k, const float* v)
{
    const int64_t stride = int64_t(m_kvHeads) * m_headDim;
    for (int64_t t = 0; t < count; ++t) {
        const Row keyRow = key(layer, head, first + t);
        const Row valueRow = value(layer, head, first + t);
        // Row is a read-only view, so writing through it takes the casts.
        quantize(k + t * stride + head * m_headDim, const_cast<uint8_t*>(keyRow.q), const_cast<float*>(keyRow.scale),
                 const_cast<float*>(keyRow.bias));
        quantize(v + t * stride + head * m_headDim, const_cast<uint8_t*>(valueRow.q),
                 const_cast<float*>(valueRow.scale), const_cast<float*>(valueRow.bias));
    }
}

size_t KvCache::bytes() const
{
    return m_blocks.size() * m_layerBytes * size_t(m_layers);
}

} // namespace llm
