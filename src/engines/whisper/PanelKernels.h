#pragma once

#include "engines/whisper/TensorType.h"

#include <cstddef>
#include <cstdint>

// The whole-window product in 16-lane registers (AVX-512), where OpenBLAS's
// kernels for this processor may stop at eight. A weight is packed into
// panels of kPanelWidth output features: panel p holds, for each input
// feature k, the weights of features p * kPanelWidth ... + kPanelWidth - 1
// side by side, so a block of input rows meets a whole panel row in four
// registers. Each output sums its inputs in one fixed order, whatever block
// of rows or features it is computed in.
namespace whisper::kernels {

constexpr int64_t kPanelWidth = 64;

/// Whether the CPU level in use runs the panel product.
bool panelProductRuns();

/// Floats the panels of `features` output features over `inputs` take.
int64_t panelFloats(int64_t features, int64_t inputs);

/// Packs panels [firstPanel, endPanel) of the `features` stored weight rows
/// at `rows` (`rowStride` bytes apart, `inputs` values each) into `panels`;
/// the lanes past the last feature are zero.
void packPanels(TensorType type, const uint8_t* rows, size_t rowStride, int64_t features, int64_t inputs,
                int64_t firstPanel, int64_t endPanel, float* panels);

/// A weight as the panel product reads it: `features` output features over
/// `inputs` input features; lane j of panel p at input k is
/// data[p * panelStride + k * rowStride + j].
struct Panels
{
    const float* data = nullptr;
    int64_t features = 0;
    int64_t inputs = 0;
    int64_t panelStride = 0;
    int64_t rowStride = kPanelWidth;
};

/// The panels packPanels wrote at `data`.
Panels packed(const float* data, int64_t features, int64_t inputs);

/// y[r][j] = scale * (bias[j] + sum over k of x[r][k] * w[j][k]) for `rows`
/// rows of x (`ldx` apart), without a bias when it is null; the rows of y
/// are `ldy` apart.
void panelProduct(const float* x, int64_t ldx, int64_t rows, const Panels& w, const float* bias, float* y,
                  int64_t ldy, float scale = 1.0f);

} // namespace whisper::kernels
