#pragma once

#include <cstdint>

// Element-wise steps of the decoder on rows of floats.
namespace llm::kernels {

/// out = x / sqrt(mean(x^2) + eps) * weight, for one row of n values.
void rmsNorm(const float* x, const float* weight, float eps, float* out, int64_t n);

/// gate[i] = silu(gate[i]) * up[i].
void siluMultiply(float* gate, const float* up, int64_t n);

/// q[i] = round((v[i] - bias) / scale) in [0, 255] for the n values of one
/// group, with bias their least and scale (largest - least) / 255 (1 where
/// they are all equal); the vector form gives the same bytes as the portable one.
void affineBytes(const float* v, int n, uint8_t* q, float& scale, float& bias);

/// Softmax of one row in place.
void softmax(float* x, int64_t n);

} // namespace llm::kernels
