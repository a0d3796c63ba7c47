#pragma once

#include "engines/llm/BufferPool.h"

#include <cstdint>
#include <vector>

namespace llm {

/// The attention keys and values of every layer, quantised to 8 bits from the
/// first position: each group of `groupSize` elements of a head's vector is
/// stored as bytes q with a float scale and bias, x ~ scale * q + bias.
/// Memory grows in blocks of kBlockPositions positions taken from the buffer
/// pool, so a long prompt never moves what is stored.
class KvCache
{
public:
    static constexpr int64_t kBlockPositions = 256;

    /// Where one position's key (or value) of one head lies.
    struct Row
    {
        const uint8_t* q;
        const float* scale; // one per group
        const float* bias;
    };

    KvCache(int layers, int kvHeads, int headDim, int groupSize, BufferPool& pool);

    int64_t length() const { return m_length; }
    /// Makes room for positions [0, positions).
    void reserve(int64_t positions);
    /// Quantises and stores keys and values k, v [count][kvHeads * headDim]
    /// of positions [first, first + count) of one head of one layer.
    void store(int layer, int head, int64_t first, int64_t count, const float* k, const float* v);
    /// Sets the number of positions the cache holds (after a forward step).
    void setLength(int64_t length) { m_length = length; }

    Row key(int layer, int head, int64_t position) const { return row(layer, head, position, false); }
    Row value(int layer, int head, int64_t position) const { return row(layer, head, position, true); }
    /// The row `positions` after `row` of the same head and kind, which follow
    /// one another within a block: row's position + positions must lie in
    /// row's block of kBlockPositions.
    Row later(const Row& row, int64_t positions) const
    {
        return Row{row.q + positions * m_headDim, row.scale + positions * groups(), row.bias + positions * groups()};
    }

    int headDim() const { return m_headDim; }
    int groupSize() const { return m_groupSize; }
    int groups() const { return m_headDim / m_groupSize; }
    /// Bytes held.
    size_t bytes() const;

private:
    // Inline: attention asks for every row of the cache once per token.
    Row row(int layer, int head, int64_t position, bool value) const
    {
        const auto& block = m_blocks[size_t(position / kBlockPositions)];
        const uint8_t* base = block.data() + size_t(layer) * m_layerBytes;
        const size_t vector = size_t(((value ? m_kvHeads : 0) + head) * kBlockPositions + position % kBlockPositions);
        const size_t vectors = size_t(2 * m_kvHeads * kBlockPositions);
        const auto* scales = reinterpret_cast<const float*>(base + vectors * size_t(m_headDim));
        return Row{base + vector * size_t(m_headDim), scales + vector * size_t(groups()),
                   scales + (vectors + vector) * size_t(groups())};
    }
    void quantize(const float* x, uint8_t* q, float* scale, float* bias) const;

    int m_layers, m_kvHeads, m_headDim, m_groupSize;
    BufferPool& m_pool;
    int64_t m_length = 0;
    // Per block, per layer: [2 (key, value)][kvHeads][kBlockPositions][headDim]
    // bytes, then [2][kvHeads][kBlockPositions][groups] scales, then the biases.
    size_t m_layerBytes = 0;
    std::vector<BufferPool::Buffer> m_blocks;
};

} // namespace llm
