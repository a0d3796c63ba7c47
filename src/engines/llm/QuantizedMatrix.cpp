/*
 * Repacks 4-bit matrices from row order into blocks of 16 rows and expands single rows back to
 * floats. fromAffine and quantize both call allocate first, since the offsets they write to depend
 * on the dimensions it sets. Scales and biases share one index, (block * groups + group) * 16 +
 * row within the block, which dequantizeRow uses as well; a change of layout must therefore reach
 * all of these methods and the block accessors together.
 */
#include "engines/llm/QuantizedMatrix.h"

#include "engines/core/HalfFloat.h"
#include "engines/core/WorkerPool.h"
#include "engines/llm/ModelError.h"
#include "engines/llm/Safetensors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace llm {

namespace {

ScaleType scaleTypeOf(const TensorView& tensor)
{
    switch (tensor.dtype) {
    case DType::F16:
        return ScaleType::F16;
    case DType::BF16:
        return ScaleType::BF16;
    case DType::F32:
        return ScaleType::F32;
    default:
        throw ModelError("The tensor " + tensor.name + " has the type " + tensor.dtypeName
                         + " where scales need F16, BF16 or F32");
    }
}

bool hasShape(const TensorView& tensor, int64_t rows, int64_t cols)
{
    return tensor.shape.size() == 2 && tensor.shape[0] == rows && tensor.shape[1] == cols;
}

// `index` counts elements, not bytes. For the 16-bit types the value is rounded, so reading it
// back may give a slightly different number.
void storeScale(uint8_t* base, size_t index, float value, ScaleType type)
{
    if (type == ScaleType::F32) {
        std::memcpy(base + 4 * index, &value, 4);
        return;
    }
    const uint16_t half = type == ScaleType::F16 ? core::floatToHalf(value) : core::floatToBfloat16(value);
    std::memcpy(base + 2 * index, &half, 2);
}

} // namespace

// Copies the bytes out instead of casting the pointer, so `base` needs no particular alignment.
float scaleValue(const uint8_t* base, size_t index, ScaleType type)
{
    if (type == ScaleType::F32) {
        float value;
        std::memcpy(&value, base + 4 * index, 4);
        return value;
    }
    uint16_t half;
    std::memcpy(&half, base + 2 * index, 2);
    return type == ScaleType::F16 ? core::halfToFloat(half) : core::bfloat16ToFloat(half);
}

// The dimensions are set before the sizes are computed because blocks(), groups() and scaleBytes()
// read them. A block takes 8 bytes per column, 16 rows of half a byte: 20 x 64 with groups of 32
// needs 2 blocks, 1024 weight bytes and 64 scales.
void QuantizedMatrix::allocate(int64_t rows, int64_t cols, int groupSize, ScaleType type)
{
    m_rows = rows;
    m_cols = cols;
    m_groupSize = groupSize;
    m_scaleType = type;
    m_weights = core::AlignedMemory(size_t(blocks() * cols * 8));
    m_scales = core::AlignedMemory(size_t(blocks() * groups() * 16) * scaleBytes());
    m_biases = core::AlignedMemory(size_t(blocks() * groups() * 16) * scaleBytes());
}

QuantizedMatrix QuantizedMatrix::fromAffine(const TensorView& weight, const TensorView& scales,
                                            const TensorView& biases, int64_t rows, int64_t cols, core::WorkerPool& pool)
{
    // The remainder is tested separately because cols / 8 rounds down: 12 columns would otherwise
    // pass as one word per row.
    if (rows <= 0 || cols <= 0 || weight.dtype != DType::U32 || !hasShape(weight, rows, cols / 8) || cols % 8 != 0)
        throw ModelError("The tensor " + weight.name + " is not a 4-bit matrix of " + std::to_string(rows) + " x "
                         + std::to_string(cols));
    // The group size is not stored but follows from the number of scales per row, so that number
    // must be nonzero and divide the columns.
    if (scales.shape.size() != 2 || scales.shape[1] == 0 || cols % scales.shape[1] != 0)
        throw ModelError("The tensor " + scales.name + " does not fit its matrix");
    const int64_t groupSize = cols / scales.shape[1];
    // A group must consist of whole 8-column chunks, as dequantizeRow looks up one scale and then
    // steps through its group 8 columns at a time.
    if (groupSize < kChunkColumns || groupSize % kChunkColumns != 0 || groupSize > 1024 || !hasShape(scales, rows, cols / groupSize)
        || !hasShape(biases, rows, cols / groupSize) || scales.dtype != biases.dtype)
        throw ModelError("The scales or biases of " + weight.name + " do not fit its matrix");

    QuantizedMatrix m;
    m.allocate(rows, cols, int(groupSize), scaleTypeOf(scales));
    const int64_t groups = m.groups();
    const size_t scaleSize = m.scaleBytes();
    // Each task writes only the weights, scales and biases of its own block, so the tasks need no
    // lock between them.
    pool.run(size_t(m.blocks()), [&](size_t blockIndex) {
        const auto block = int64_t(blockIndex);
        uint8_t* out = m.m_weights.data() + block * cols * 8;
        for (int r = 0; r < kBlockRows; ++r) {
            const int64_t row = block * kBlockRows + r;
            // The last block may be partly filled: with 20 rows, block 1 copies rows 16 to 19 and
            // leaves its other 12 places as allocated.
            if (row >= rows)
                break;
            const uint8_t* source = weight.data + row * (cols / 2);
            for (int64_t chunk = 0; chunk < cols / 8; ++chunk) {
                uint32_t word;
                std::memcpy(&word, source + chunk * 4, 4);
                uint8_t* target = out + chunk * 64 + r * 4;
                // Pairs column i with column i + 4 in one byte: the word 0x76543210, where each
                // column holds its own number, becomes the bytes 0x40, 0x51, 0x62, 0x73.
                for (int i = 0; i < 4; ++i)
                    target[i] = uint8_t(((word >> (4 * i)) & 0xfu) | (((word >> (4 * (i + 4))) & 0xfu) << 4));
            }
            for (int64_t g = 0; g < groups; ++g) {
                // Scales go from [rows][groups] to [groups][16] within a block, copied bit for
                // bit. With 2 groups, row 17 and group 1 move from entry 35 to entry 49.
                const size_t to = size_t((block * groups + g) * 16 + r) * scaleSize;
                std::memcpy(m.m_scales.data() + to, scales.data + size_t(row * groups + g) * scaleSize, scaleSize);
                std::memcpy(m.m_biases.data() + to, biases.data + size_t(row * groups + g) * scaleSize, scaleSize);
            }
        }
    });
    // Comes after the run because the tasks read the tensors' mapped bytes.
    weight.release();
    scales.release();
    biases.release();
    return m;
}

QuantizedMatrix QuantizedMatrix::quantize(const float* values, int64_t rows, int64_t cols, int groupSize,
                                          ScaleType type)
{
    QuantizedMatrix m;
    m.allocate(rows, cols, groupSize, type);
    for (int64_t row = 0; row < rows; ++row) {
        for (int64_t g = 0; g < m.groups(); ++g) {
            const float* w = values + row * cols + g * groupSize;
            const float lo = *std::min_element(w, w + groupSize);
            const float hi = *std::max_element(w, w + groupSize);
            // MLX's rule: the edge of larger magnitude is exact.
            float scale = std::max((hi - lo) / 15.0f, 1e-7f);
            const bool loLarger = std::fabs(lo) > std::fabs(hi);
            // The edge becomes the bias, reached at q = 0, so the scale must point away from it:
            // values from -1 to 2 give edge 2 and scale -0.2, and q = 15 yields -1.
            scale = loLarger ? scale : -scale;
            const float edge = loLarger ? lo : hi;
            const size_t index = size_t(((row / kBlockRows) * m.groups() + g) * 16 + row % kBlockRows);
            storeScale(m.m_scales.data(), index, scale, type);
            storeScale(m.m_biases.data(), index, edge, type);
            // The levels are chosen against the rounded scale and edge, since those are what
            // dequantizeRow will multiply and add.
            const float storedScale = scaleValue(m.m_scales.data(), index, type);
            const float storedEdge = scaleValue(m.m_biases.data(), index, type);
            for (int i = 0; i < groupSize; ++i) {
                const float q = std::nearbyint((w[i] - storedEdge) / storedScale);
                // Rounding of the stored scale and edge can push q slightly outside 0 to 15, and
                // setNibble does not mask it.
                m.setNibble(row, g * groupSize + i, unsigned(std::clamp(q, 0.0f, 15.0f)));
            }
        }
    }
    return m;
}

// Requires q < 16, or the neighbouring column's bits are overwritten. Only one half of the byte
// changes: row 18, column 13 lands in block 1, chunk 1, byte 2 * 4 + 1, high nibble.
void QuantizedMatrix::setNibble(int64_t row, int64_t col, unsigned q)
{
    uint8_t& byte = m_weights.data()[(row / kBlockRows) * m_cols * 8 + (col / 8) * 64 + (row % kBlockRows) * 4
                                     + (col % 4)];
    byte = (col % 8) < 4 ? uint8_t((byte & 0xf0u) | q) : uint8_t((byte & 0x0fu) | (q << 4));
}

// `out` must have room for cols() floats, and `row` must lie below rows(); neither is checked.
void QuantizedMatrix::dequantizeRow(int64_t row, float* out) const
{
    const int64_t block = row / kBlockRows;
    const int r = int(row % kBlockRows);
    const uint8_t* w = blockWeights(block);
    for (int64_t g = 0; g < groups(); ++g) {
        const size_t index = size_t((block * groups() + g) * 16 + r);
        const float scale = scaleValue(m_scales.data(), index, m_scaleType);
        const float bias = scaleValue(m_biases.data(), index, m_scaleType);
        for (int64_t k = g * m_groupSize; k < (g + 1) * m_groupSize; k += 8) {
            const uint8_t* bytes = w + (k / 8) * 64 + r * 4;
            for (int i = 0; i < 4; ++i) {
                out[k + i] = scale * float(bytes[i] & 0xfu) + bias;
                out[k + 4 + i] = scale * float(bytes[i] >> 4) + bias;
            }
        }
    }
}

} // namespace llm
