#pragma once

#include "engines/core/CpuLevel.h"
#include "engines/llm/QuantizedMatrix.h"

#include <cstdint>
#include <vector>

// Products of 4-bit matrices with rows of activations. The activations are
// first quantised to 8 bits per group of the matrix's group size (one scale
// per group, x ~ d * a with a in [-127, 127]), so each group's dot product is
// an exact integer sum of q * a, then
//   y = sum over groups of  scale * d * sum(q * a)  +  bias * d * sum(a).
// Each kernel has a portable form and AVX2 and AVX-512 (VNNI) forms chosen once
// at run time; all give the same integer sums and agree to float rounding.
namespace llm::kernels {

/// Rows of 8-bit activations with their per-group scales and scaled sums.
struct QuantizedRows
{
    int64_t rows = 0;
    int64_t cols = 0;
    int groupSize = 0;
    std::vector<int8_t> values; // [rows][cols]
    std::vector<float> scales;  // [rows][cols / groupSize]: d
    std::vector<float> sums;    // [rows][cols / groupSize]: d * sum(a)

    int64_t groups() const { return cols / groupSize; }
};

/// Quantises rows [first, first + count) of x[rows x cols] into out, which
/// must have been sized by resize().
void quantizeRows(const float* x, int64_t first, int64_t count, QuantizedRows& out);
/// Quantises groups [firstGroup, firstGroup + groupCount) of row `row` of x.
void quantizeGroups(const float* x, int64_t row, int64_t firstGroup, int64_t groupCount, QuantizedRows& out);
void resize(QuantizedRows& rows, int64_t count, int64_t cols, int groupSize);

/// y[t * ldy + row] = (W x_t)[row] for the rows of blocks [firstBlock,
/// firstBlock + blockCount) of w and every row t of a.
void multiply(const QuantizedMatrix& w, int64_t firstBlock, int64_t blockCount, const QuantizedRows& a, float* y,
              int64_t ldy);

/// The kernels' forms follow the engines' one CPU-level switch.
using Level = core::CpuLevel;
using core::bestLevel;
using core::currentLevel;
using core::levelName;
using core::useLevel;

} // namespace llm::kernels
