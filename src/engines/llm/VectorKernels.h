#pragma once

#include <cstdint>

// Element-wise steps of the decoder on rows of floats.
namespace llm::kernels {

/// out = x / sqrt(mean(x^2) + eps) * weight, for one row of n values.
void rmsNorm(const float* x, const float* weight, float eps, float* out, int64_t n);

/// gate[i] = silu(gate[i]) * up[i].
void siluMultiply(float* gate, const float* up, int64_t n);

/// Softmax of one row in place.
void softmax(float* x, int64_t n);

} // namespace llm::kernels
