/*
 * Implements the transformer's row steps, with plain loops for normalisation and addition and the
 * row kernels for GELU and softmax.
 */
#include "engines/whisper/Kernels.h"

#include "engines/whisper/RowKernels.h"

#include <cmath>

namespace whisper::kernels {

void layerNorm(const float* x, const float* weight, const float* bias, float* out, int64_t n)
{
    double sum = 0.0;
    for (int64_t i = 0; i < n; ++i)
        sum += x[i];
    const float mean = float(sum / double(n));
    double squares = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const float d = x[i] - mean;
        squares += double(d) * d;
    }
    // The epsilon keeps the scale finite for a constant row, whose output is then the bias.
    const float scale = 1.0f / std::sqrt(float(squares / double(n)) + kLayerNormEpsilon);
    for (int64_t i = 0; i < n; ++i)
        out[i] = (x[i] - mean) * scale * weight[i] + bias[i];
}

void gelu(float* x, int64_t n)
{
    geluErf(x, n);
}

void softmax(float* x, int64_t n)
{
    // Shifting by the row's maximum makes the largest exponent 0, so exp cannot overflow.
    const float sum = expShifted(x, maxOf(x, n), n);
    scale(x, 1.0f / sum, n);
}

void add(float* y, const float* x, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        y[i] += x[i];
}

} // namespace whisper::kernels
