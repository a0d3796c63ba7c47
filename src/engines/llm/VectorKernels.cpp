#include "engines/llm/VectorKernels.h"

#include "engines/core/Avx2Math.h"
#include "engines/core/CpuLevel.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace llm::kernels {

namespace {

#define LLM_AVX2 __attribute__((target("avx2,fma")))

LLM_AVX2 int64_t siluMultiplyAvx2(float* gate, const float* up, int64_t n)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 g = _mm256_loadu_ps(gate + i);
        const __m256 e = core::avx2::exp(_mm256_sub_ps(_mm256_setzero_ps(), g));
        _mm256_storeu_ps(gate + i, _mm256_mul_ps(_mm256_div_ps(g, _mm256_add_ps(one, e)), _mm256_loadu_ps(up + i)));
    }
    return i;
}

} // namespace

void rmsNorm(const float* x, const float* weight, float eps, float* out, int64_t n)
{
    // Eight sums apart: one chain of dependent adds made this row, run on
    // one thread between two products, cost a token several microseconds a
    // layer.
    constexpr int kSums = 8;
    double sums[kSums] = {};
    int64_t i = 0;
    for (; i + kSums <= n; i += kSums)
        for (int j = 0; j < kSums; ++j)
            sums[j] += double(x[i + j]) * x[i + j];
    for (; i < n; ++i)
        sums[0] += double(x[i]) * x[i];
    double sum = 0.0;
    for (double part : sums)
        sum += part;
    const auto inverse = float(1.0 / std::sqrt(sum / double(n) + double(eps)));
    for (int64_t i = 0; i < n; ++i)
        out[i] = x[i] * inverse * weight[i];
}

void siluMultiply(float* gate, const float* up, int64_t n)
{
    const int64_t done = core::runs(core::CpuLevel::Avx2) ? siluMultiplyAvx2(gate, up, n) : 0;
    for (int64_t i = done; i < n; ++i)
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
