#include "engines/llm/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace llm::kernels {

void rmsNorm(const float* x, const float* weight, float eps, float* out, int64_t n)
{
    double sum = 0.0;
    for (int64_t i = 0; i < n; ++i)
        sum += double(x[i]) * x[i];
    const auto inverse = float(1.0 / std::sqrt(sum / double(n) + double(eps)));
    for (int64_t i = 0; i < n; ++i)
        out[i] = x[i] * inverse * weight[i];
}

void siluMultiply(float* gate, const float* up, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        gate[i] = gate[i] / (1.0f + std::exp(-gate[i])) * up[i];
}

void softmax(float* x, int64_t n)
{
    const float top = *std::max_element(x, x + n);
    float sum = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        x[i] = std::exp(x[i] - top);
        sum += x[i];
    }
    const float inverse = 1.0f / sum;
    for (int64_t i = 0; i < n; ++i)
        x[i] *= inverse;
}

} // namespace llm::kernels
