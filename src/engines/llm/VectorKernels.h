#pragma once

#include <cstdint>

// Element-wise steps of the decoder on rows of floats, and the products of
// float queries with the 8-bit rows of the key-value cache. The cache products
// have AVX-512 forms chosen at run time (with the matrix kernels' level).
namespace llm::kernels {

/// out = x / sqrt(mean(x^2) + eps) * weight, for one row of n values.
void rmsNorm(const float* x, const float* weight, float eps, float* out, int64_t n);

/// gate[i] = silu(gate[i]) * up[i].
void siluMultiply(float* gate, const float* up, int64_t n);

/// Softmax of one row in place.
void softmax(float* x, int64_t n);

/// out[h] = sum over i < n of q[h * stride + i] * k[i], for h < heads.
void dotBytes(const float* q, int heads, int64_t stride, const uint8_t* k, int n, float* out);

/// out[h * stride + i] += w[h] * v[i], for h < heads and i < n.
void addScaledBytes(float* out, int heads, int64_t stride, const float* w, const uint8_t* v, int n);

} // namespace llm::kernels
