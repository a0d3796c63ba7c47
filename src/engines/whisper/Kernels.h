#pragma once

#include <cstdint>

// Element-wise steps of the transformer, on rows of floats.
namespace whisper::kernels {

constexpr float kLayerNormEpsilon = 1e-5f;

/// out = (x - mean) / sqrt(var + eps) * weight + bias, for one row of n values.
void layerNorm(const float* x, const float* weight, const float* bias, float* out, int64_t n);

/// GELU in its exact form, x * (1 + erf(x / sqrt 2)) / 2, in place.
void gelu(float* x, int64_t n);

/// Softmax of one row in place.
void softmax(float* x, int64_t n);

/// y[i] += x[i].
void add(float* y, const float* x, int64_t n);

} // namespace whisper::kernels
