#pragma once

#include "engines/core/AlignedMemory.h"

#include <cstddef>
#include <cstdint>

namespace core {
class WorkerPool;
}

namespace llm {

struct TensorView;

/// The element type of a matrix's per-group scales and biases, kept as the
/// file stores them (16-bit types stay 16-bit: the weights are read once per
/// token, so their size is the speed of generation).
enum class ScaleType : uint8_t { F16, BF16, F32 };

/// Entry `index` of an array of scales (or biases) of the given type.
float scaleValue(const uint8_t* base, size_t index, ScaleType type);

/// A weight matrix W[rows x cols] of 4-bit affine values, w = scale * q + bias
/// with one (scale, bias) per `groupSize` consecutive elements of a row, held
/// in the layout the vector kernels read:
///
/// rows are taken in blocks of 16; a block stores, group by group, chunks of
/// 64 bytes, each holding 8 consecutive columns k..k+7 of its 16 rows: byte
/// 4 * r + i has column k + i of row r in its low nibble and column k + 4 + i
/// in its high nibble. A block's scales (and biases) are [groups][16].
/// Rows past `rows` in the last block are zero.
class QuantizedMatrix
{
public:
    static constexpr int kBlockRows = 16;
    static constexpr int kChunkColumns = 8;

    QuantizedMatrix() = default;

    /// Repacks an MLX affine-quantised matrix: `weight` U32 [rows, cols / 8]
    /// with column k of a run of 8 in bits 4k..4k+3, `scales` and `biases`
    /// [rows, cols / groupSize] in F16, BF16 or F32. Throws ModelError for
    /// shapes or types that do not fit.
    static QuantizedMatrix fromAffine(const TensorView& weight, const TensorView& scales, const TensorView& biases,
                                      int64_t rows, int64_t cols, core::WorkerPool& pool);

    /// A matrix of the given values, quantised with MLX's rule (for tests).
    static QuantizedMatrix quantize(const float* values, int64_t rows, int64_t cols, int groupSize, ScaleType type);

    int64_t rows() const { return m_rows; }
    int64_t cols() const { return m_cols; }
    int groupSize() const { return m_groupSize; }
    int64_t groups() const { return m_cols / m_groupSize; }
    int64_t blocks() const { return (m_rows + kBlockRows - 1) / kBlockRows; }
    ScaleType scaleType() const { return m_scaleType; }
    size_t scaleBytes() const { return m_scaleType == ScaleType::F32 ? 4 : 2; }

    const uint8_t* blockWeights(int64_t block) const { return m_weights.data() + block * m_cols * 8; }
    const uint8_t* blockScales(int64_t block) const { return m_scales.data() + block * groups() * 16 * scaleBytes(); }
    const uint8_t* blockBiases(int64_t block) const { return m_biases.data() + block * groups() * 16 * scaleBytes(); }

    /// out[cols] = row `row` of W.
    void dequantizeRow(int64_t row, float* out) const;

    /// Bytes held.
    size_t bytes() const { return m_weights.size() + m_scales.size() + m_biases.size(); }

private:
    void allocate(int64_t rows, int64_t cols, int groupSize, ScaleType type);
    void setNibble(int64_t row, int64_t col, unsigned q);

    int64_t m_rows = 0;
    int64_t m_cols = 0;
    int m_groupSize = 0;
    ScaleType m_scaleType = ScaleType::F16;
    core::AlignedMemory m_weights;
    core::AlignedMemory m_scales;
    core::AlignedMemory m_biases;
};

} // namespace llm
