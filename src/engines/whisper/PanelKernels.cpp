/*
 * Multiplies rows of inputs by a weight matrix with AVX-512, giving scale * (x * transposed
 * weights + bias). packPanels() first expands the stored rows to floats and interleaves them, so
 * that one input's weights for a whole panel of features lie together. panelProduct() then cuts
 * the work into passes over the inputs, panels and groups of rows, and tile() computes each piece,
 * with y carrying the partial sums between passes. Callers must see panelProductRuns() return true
 * before using panelProduct().
 */
#include "engines/whisper/PanelKernels.h"

#include "engines/core/CpuLevel.h"
#include "engines/whisper/RowKernels.h"

#include <algorithm>
#include <vector>

#include <immintrin.h>

// Enables these instruction sets for the marked function alone, so the rest of the file does not
// depend on them.
#define WHISPER_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma,f16c")))

namespace whisper::kernels {

namespace {

constexpr int kLanes = 16;
constexpr int kVectors = int(kPanelWidth) / kLanes;
constexpr int kTileRows = 6; // 6 x 4 sums, four panel registers and a broadcast fit the 32 registers
// Inputs per pass over the panels: a panel's part (32 KB) stays in L1 while
// every tile of rows meets it, the rows' part in L2 across the panels.
constexpr int64_t kDepth = 128;

struct PanelMasks
{
    __mmask16 lanes[kVectors];
};

PanelMasks masksFor(int64_t features)
{
    PanelMasks m{};
    for (int v = 0; v < kVectors; ++v) {
        // For 70 features the second panel is left with 6, so its masks are 0x3f, 0, 0 and 0. The
        // clamp turns the negative remainders of later vectors into empty masks.
        const int64_t valid = std::clamp<int64_t>(features - v * kLanes, 0, kLanes);
        m.lanes[v] = __mmask16(valid == kLanes ? 0xffff : (1u << valid) - 1);
    }
    return m;
}

/// One tile of R rows against one panel over `depth` inputs. The first pass
/// starts from the bias (or zero), later ones from what y holds; the last
/// one scales the sums.
template <int R>
WHISPER_AVX512 void tile(const float* x, int64_t ldx, const float* panel, int64_t rowStride, int64_t depth, float* y,
                         int64_t ldy, const float* bias, bool first, float scale, const PanelMasks& masks)
{
    __m512 sums[R][kVectors];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            // Masked loads do not touch the lanes that are off, so y and the bias may end right at
            // the last feature.
            if (!first)
                sums[r][v] = _mm512_maskz_loadu_ps(masks.lanes[v], y + r * ldy + v * kLanes);
            else if (bias)
                sums[r][v] = _mm512_maskz_loadu_ps(masks.lanes[v], bias + v * kLanes);
            else
                sums[r][v] = _mm512_setzero_ps();
        }
    }
    for (int64_t k = 0; k < depth; ++k) {
        const float* weights = panel + k * rowStride;
        __m512 w[kVectors];
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v)
            w[v] = _mm512_maskz_loadu_ps(masks.lanes[v], weights + v * kLanes);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            // One input value of row r is broadcast and meets the weights of every feature in the
            // panel.
            const __m512 a = _mm512_set1_ps(x[r * ldx + k]);
#pragma GCC unroll 4
            for (int v = 0; v < kVectors; ++v)
                sums[r][v] = _mm512_fmadd_ps(a, w[v], sums[r][v]);
        }
    }
    const __m512 scales = _mm512_set1_ps(scale);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
        // Lanes beyond the last feature are not written, so whatever follows in y survives.
        for (int v = 0; v < kVectors; ++v)
            _mm512_mask_storeu_ps(y + r * ldy + v * kLanes, masks.lanes[v],
                                  scale == 1.0f ? sums[r][v] : _mm512_mul_ps(sums[r][v], scales));
    }
}

using Tile = void (*)(const float*, int64_t, const float*, int64_t, int64_t, float*, int64_t, const float*, bool, float,
                      const PanelMasks&);

// Indexed by the number of rows; panelProduct() passes 1 to 6, so the null entry is not reached.
constexpr Tile kTiles[kTileRows + 1] = {nullptr, tile<1>, tile<2>, tile<3>, tile<4>, tile<5>, tile<6>};

} // namespace

bool panelProductRuns()
{
    return core::runs(core::CpuLevel::Avx512);
}

int64_t panelFloats(int64_t features, int64_t inputs)
{
    // Rounds up to whole panels: with a width of 64, 70 features take 128 lanes per input.
    return (features + kPanelWidth - 1) / kPanelWidth * kPanelWidth * inputs;
}

void packPanels(TensorType type, const uint8_t* rows, size_t rowStride, int64_t features, int64_t inputs,
                int64_t firstPanel, int64_t endPanel, float* panels)
{
    // Kept per thread, so threads packing different panel ranges share no buffer and repeated
    // calls reuse its memory.
    thread_local std::vector<float> row;
    row.resize(size_t(inputs));
    for (int64_t p = firstPanel; p < endPanel; ++p) {
        float* panel = panels + p * kPanelWidth * inputs;
        for (int64_t lane = 0; lane < kPanelWidth; ++lane) {
            const int64_t feature = p * kPanelWidth + lane;
            // Lanes past the last feature are filled with zeros, so a panel is fully initialised.
            if (feature < features)
                expandRow(type, rows + size_t(feature) * rowStride, row.data(), inputs);
            else
                std::fill(row.begin(), row.end(), 0.0f);
            // Transposes the row: neighbouring inputs of one feature end up kPanelWidth floats
            // apart.
            for (int64_t k = 0; k < inputs; ++k)
                panel[k * kPanelWidth + lane] = row[size_t(k)];
        }
    }
}

Panels packed(const float* data, int64_t features, int64_t inputs)
{
    // Only describes data already laid out by packPanels(); nothing is copied, so `data` must
    // outlive the result.
    return Panels{data, features, inputs, kPanelWidth * inputs, kPanelWidth};
}

void panelProduct(const float* x, int64_t ldx, int64_t rows, const Panels& w, const float* bias, float* y,
                  int64_t ldy, float scale)
{
    const int64_t panelCount = (w.features + kPanelWidth - 1) / kPanelWidth;
    // 300 inputs take passes of 128, 128 and 44. They must run in this order, because the first
    // one sets y and the later ones add to it.
    for (int64_t k0 = 0; k0 < w.inputs; k0 += kDepth) {
        const int64_t depth = std::min(kDepth, w.inputs - k0);
        // Scaling waits for the last pass; applied earlier, it would multiply the partial sums
        // again with each pass.
        const float passScale = k0 + depth == w.inputs ? scale : 1.0f;
        for (int64_t p = 0; p < panelCount; ++p) {
            const PanelMasks masks = masksFor(w.features - p * kPanelWidth);
            const float* panel = w.data + p * w.panelStride + k0 * w.rowStride;
            const float* panelBias = bias ? bias + p * kPanelWidth : nullptr;
            for (int64_t r0 = 0; r0 < rows; r0 += kTileRows) {
                // The last group takes what is left: 14 rows run as 6, 6 and 2.
                const int count = int(std::min<int64_t>(kTileRows, rows - r0));
                kTiles[count](x + r0 * ldx + k0, ldx, panel, w.rowStride, depth, y + r0 * ldy + p * kPanelWidth, ldy,
                              panelBias, k0 == 0, passScale, masks);
            }
        }
    }
}

} // namespace whisper::kernels
