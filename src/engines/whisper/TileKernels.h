#pragma once

#include "engines/whisper/TensorType.h"

#include <cstddef>
#include <cstdint>

// The whole-window product on the processor's matrix tiles (AMX), in bfloat16
// parts that keep a float product's precision: each weight w is split into
// w_hi + w_lo and each input x into x_hi + x_lo (bfloat16 each, rounded to
// nearest), and the tiles sum x_hi w_hi + x_hi w_lo + x_lo w_hi in floats.
// A half-float weight splits exactly; an input keeps 16 of its 24 bits and
// the dropped x_lo w_lo is below 2^-18 of the product, so a sum differs from
// the float product's by rounding (a half-float input, as other engines take
// it, would lose 2^-12). Each output sums its inputs in one fixed order,
// whatever block of rows it is computed in.
namespace whisper::kernels {

/// Whether the tiles run: the CPU level in use is Amx (the processor has
/// the tiles with their bfloat16 products, granted to this process).
bool tileProductRuns();

/// Floats the packed tiles of `features` output features over `inputs` take
/// (a weight's two bfloat16 parts, in the room of one float).
int64_t tileFloats(int64_t features, int64_t inputs);

/// Output features per block packTiles packs.
constexpr int64_t kTileBlockFeatures = 16;

/// Packs blocks [firstBlock, endBlock) of 16 features of the `features`
/// stored weight rows at `rows` (`rowStride` bytes apart, `inputs` values
/// each) into `tiles`; features and inputs past the last are zero.
void packTiles(TensorType type, const uint8_t* rows, size_t rowStride, int64_t features, int64_t inputs,
               int64_t firstBlock, int64_t endBlock, float* tiles);

/// packTiles for a weight whose feature j at input k is data[k * ld + j]
/// (floats: values read in place).
void packTilesFromColumns(const float* data, int64_t ld, int64_t features, int64_t inputs, int64_t firstBlock,
                          int64_t endBlock, float* tiles);

/// Blocks of 16 features packTiles fills for `features`.
int64_t tileBlocks(int64_t features);

/// A weight as packTiles wrote it.
struct Tiles
{
    const float* data = nullptr;
    int64_t features = 0;
    int64_t inputs = 0;
};

/// Features per slice of a packed weight tileSlice cuts.
constexpr int64_t kTileSliceFeatures = 2 * kTileBlockFeatures;

/// Features [first, end) of `w`, first a multiple of kTileSliceFeatures.
Tiles tileSlice(const Tiles& w, int64_t first, int64_t end);

/// y[r][j] = scale * (bias[j] + sum over k of x[r][k] * w[j][k]) for `rows`
/// rows of x (`ldx` apart), without a bias when it is null; the rows of y
/// are `ldy` apart.
void tileProduct(const float* x, int64_t ldx, int64_t rows, const Tiles& w, const float* bias, float* y, int64_t ldy,
                 float scale = 1.0f);

} // namespace whisper::kernels
