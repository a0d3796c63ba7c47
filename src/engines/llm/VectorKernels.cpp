#include "engines/llm/VectorKernels.h"

#include "engines/llm/MatrixKernels.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

// GCC 12 warns inside its own AVX-512 headers (an undefined vector it fills).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace llm::kernels {

namespace {

#define LLM_AVX512_FLOAT __attribute__((target("avx512f,avx512bw,avx512vl,fma")))

LLM_AVX512_FLOAT void dotBytesAvx512(const float* q, int heads, int64_t stride, const uint8_t* k, int n, float* out)
{
    for (int h0 = 0; h0 < heads; h0 += 4) {
        const int count = std::min(4, heads - h0);
        __m512 acc[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
        for (int i = 0; i < n; i += 16) {
            const __m512 kf = _mm512_cvtepi32_ps(
                _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k + i))));
            for (int h = 0; h < count; ++h)
                acc[h] = _mm512_fmadd_ps(_mm512_loadu_ps(q + (h0 + h) * stride + i), kf, acc[h]);
        }
        for (int h = 0; h < count; ++h)
            out[h0 + h] = _mm512_reduce_add_ps(acc[h]);
    }
}

LLM_AVX512_FLOAT void addScaledBytesAvx512(float* out, int heads, int64_t stride, const float* w, const uint8_t* v,
                                           int n)
{
    for (int i = 0; i < n; i += 16) {
        const __m512 vf = _mm512_cvtepi32_ps(
            _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i))));
        for (int h = 0; h < heads; ++h) {
            float* o = out + h * stride + i;
            _mm512_storeu_ps(o, _mm512_fmadd_ps(_mm512_set1_ps(w[h]), vf, _mm512_loadu_ps(o)));
        }
    }
}

bool useAvx512(int n)
{
    return n % 16 == 0 && currentLevel() == Level::Avx512;
}

} // namespace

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

void dotBytes(const float* q, int heads, int64_t stride, const uint8_t* k, int n, float* out)
{
    if (useAvx512(n))
        return dotBytesAvx512(q, heads, stride, k, n, out);
    for (int h = 0; h < heads; ++h) {
        float sum = 0.0f;
        for (int i = 0; i < n; ++i)
            sum += q[h * stride + i] * float(k[i]);
        out[h] = sum;
    }
}

void addScaledBytes(float* out, int heads, int64_t stride, const float* w, const uint8_t* v, int n)
{
    if (useAvx512(n))
        return addScaledBytesAvx512(out, heads, stride, w, v, n);
    for (int h = 0; h < heads; ++h)
        for (int i = 0; i < n; ++i)
            out[h * stride + i] += w[h] * float(v[i]);
}

} // namespace llm::kernels
