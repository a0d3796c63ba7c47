#include "engines/llm/VectorKernels.h"

#include "engines/core/Avx2Math.h"
#include "engines/core/CpuLevel.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <utility>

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

/// The sum of x[i]^2 in doubles over the leading multiple of 16, and that count.
LLM_AVX2 std::pair<double, int64_t> sumOfSquaresAvx2(const float* x, int64_t n)
{
    __m256d sums[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    int64_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 4; ++k) {
            const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(x + i + 4 * k));
            sums[k] = _mm256_fmadd_pd(v, v, sums[k]);
        }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_add_pd(_mm256_add_pd(sums[0], sums[1]), _mm256_add_pd(sums[2], sums[3])));
    return {lanes[0] + lanes[1] + lanes[2] + lanes[3], i};
}

/// out[i] = x[i] * inverse * weight[i] over the leading multiple of 8 (out may be x); returns that count.
LLM_AVX2 int64_t scaleAvx2(const float* x, float inverse, const float* weight, float* out, int64_t n)
{
    const __m256 factor = _mm256_set1_ps(inverse);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(x + i), factor), _mm256_loadu_ps(weight + i)));
    return i;
}

} // namespace

void rmsNorm(const float* x, const float* weight, float eps, float* out, int64_t n)
{
    // The hidden row's norm runs on one thread between two products, so its
    // sum is not one chain of dependent adds.
    const bool vector = core::runs(core::CpuLevel::Avx2);
    const auto [sum, summed] = vector ? sumOfSquaresAvx2(x, n) : std::pair{0.0, int64_t(0)};
    double total = sum;
    for (int64_t i = summed; i < n; ++i)
        total += double(x[i]) * x[i];
    const auto inverse = float(1.0 / std::sqrt(total / double(n) + double(eps)));
    for (int64_t i = vector ? scaleAvx2(x, inverse, weight, out, n) : 0; i < n; ++i)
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
