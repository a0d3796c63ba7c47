#pragma once

#include "engines/whisper/TensorType.h"

#include <cstdint>

// Vector kernels over one row of stored weights. Each has a portable form and
// an AVX2/FMA/F16C form, chosen by the engines' CPU level (core/CpuLevel.h);
// results agree to rounding.
namespace whisper::kernels {

/// Sum of a[i] * b[i].
float dot(const float* a, const float* b, int64_t n);

/// Dot product of a stored row (any element type) with floats, without
/// expanding the row into memory.
float dotRow(TensorType type, const uint8_t* row, const float* x, int64_t n);

/// out[r] = dotRow(type, row, xs[r], n) for `count` rows of x, reading and
/// expanding the stored row once for all of them. Each result is the one
/// dotRow gives.
void dotRows(TensorType type, const uint8_t* row, const float* const* xs, int count, int64_t n, float* out);

/// Like dequantizeRow, with vector conversion of half floats.
void expandRow(TensorType type, const uint8_t* row, float* out, int64_t n);

/// Dot product of half floats with floats.
float dotHalf(const uint16_t* a, const float* x, int64_t n);

/// y[i] += scale * v[i] for half floats v.
void addScaledHalf(const uint16_t* v, float scale, float* y, int64_t n);

/// Rounds floats to half floats.
void toHalf(const float* x, uint16_t* out, int64_t n);

/// y[i] += scale * v[i].
void addScaled(const float* v, float scale, float* y, int64_t n);

/// The largest of x[0..n), n > 0.
float maxOf(const float* x, int64_t n);

/// x[i] *= scale.
void scale(float* x, float scale, int64_t n);

/// Sum of exp(x[i] - shift), leaving x as it is.
float sumExpShifted(const float* x, float shift, int64_t n);

/// x[i] = exp(x[i] - shift); returns the sum of the results.
float expShifted(float* x, float shift, int64_t n);

/// x[i] = x[i] * (1 + erf(x[i] / sqrt 2)) / 2, erf to within 2e-7.
void geluErf(float* x, int64_t n);

} // namespace whisper::kernels
