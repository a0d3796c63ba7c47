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

/// affineBytes for n a multiple of 8: the same rounding (to nearest, ties to
/// even, as lrint) and the same clamp, eight lanes at a time.
LLM_AVX2 void affineBytesAvx2(const float* v, int n, uint8_t* q, float& scale, float& bias)
{
    __m256 lo = _mm256_loadu_ps(v), hi = lo;
    for (int i = 8; i < n; i += 8) {
        lo = _mm256_min_ps(lo, _mm256_loadu_ps(v + i));
        hi = _mm256_max_ps(hi, _mm256_loadu_ps(v + i));
    }
    alignas(32) float lows[8], highs[8];
    _mm256_store_ps(lows, lo);
    _mm256_store_ps(highs, hi);
    const float least = *std::min_element(lows, lows + 8);
    const float largest = *std::max_element(highs, highs + 8);
    scale = largest > least ? (largest - least) / 255.0f : 1.0f;
    bias = least;
    const __m256 inverse = _mm256_set1_ps(1.0f / scale);
    const __m256 shift = _mm256_set1_ps(least);
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
    for (int i = 0; i < n; i += 8) {
        __m256i value = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(v + i), shift), inverse));
        value = _mm256_min_epi32(_mm256_max_epi32(value, zero), top);
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q + i), _mm_packus_epi16(words, words));
    }
}

} // namespace

void affineBytes(const float* v, int n, uint8_t* q, float& scale, float& bias)
{
    // Every cached key and value passes through here, a prompt's as well.
    if (core::runs(core::CpuLevel::Avx2) && n % 8 == 0)
        return affineBytesAvx2(v, n, q, scale, bias);
    const float least = *std::min_element(v, v + n);
    const float largest = *std::max_element(v, v + n);
    scale = largest > least ? (largest - least) / 255.0f : 1.0f;
    bias = least;
    const float inverse = 1.0f / scale;
    for (int i = 0; i < n; ++i)
        q[i] = uint8_t(std::clamp(std::lrint((v[i] - least) * inverse), 0l, 255l));
}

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
