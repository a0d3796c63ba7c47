#include "engines/llm/AttentionKernels.h"

#include "engines/llm/KvCache.h"
#include "engines/llm/MatrixKernels.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <limits>

// GCC 12 warns inside its own AVX-512 headers (an undefined vector it fills).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace llm::kernels {

namespace {

constexpr int kLanes = QueryTile::kLanes;
constexpr int kKeys = 16; // keys per block

/// Expands keys (or values) [first, first + count) to floats, one row per key.
void expandRows(const KvCache& cache, int layer, int head, int64_t first, int count, bool values, float* out)
{
    const int hd = cache.headDim();
    const int gs = cache.groupSize();
    for (int j = 0; j < count; ++j) {
        const KvCache::Row row = values ? cache.value(layer, head, first + j) : cache.key(layer, head, first + j);
        for (int i = 0; i < hd; ++i)
            out[j * hd + i] = row.scale[i / gs] * float(row.q[i]) + row.bias[i / gs];
    }
}

// ---- portable -------------------------------------------------------------

void attendPortable(QueryTile& tile, const KvCache& cache, int layer, int head, float* scratch)
{
    const int hd = tile.headDim;
    const int64_t last = *std::max_element(tile.lastKey, tile.lastKey + tile.lanes);
    float* keys = scratch;
    float* values = scratch + kKeys * hd;
    float running[kLanes], total[kLanes];
    std::fill(running, running + kLanes, -std::numeric_limits<float>::infinity());
    std::fill(total, total + kLanes, 0.0f);
    std::fill(tile.output, tile.output + hd * kLanes, 0.0f);
    for (int64_t first = 0; first <= last; first += kKeys) {
        const int count = int(std::min<int64_t>(kKeys, last + 1 - first));
        expandRows(cache, layer, head, first, count, false, keys);
        expandRows(cache, layer, head, first, count, true, values);
        for (int lane = 0; lane < tile.lanes; ++lane) {
            float scores[kKeys];
            float top = running[lane];
            for (int j = 0; j < count; ++j) {
                float s = 0.0f;
                for (int d = 0; d < hd; ++d)
                    s += tile.queries[d * kLanes + lane] * keys[j * hd + d];
                scores[j] = first + j <= tile.lastKey[lane] ? s : -std::numeric_limits<float>::infinity();
                top = std::max(top, scores[j]);
            }
            const float correction = std::exp(running[lane] - top);
            total[lane] *= correction;
            for (int d = 0; d < hd; ++d)
                tile.output[d * kLanes + lane] *= correction;
            for (int j = 0; j < count; ++j) {
                const float p = std::exp(scores[j] - top);
                total[lane] += p;
                for (int d = 0; d < hd; ++d)
                    tile.output[d * kLanes + lane] += p * values[j * hd + d];
            }
            running[lane] = top;
        }
    }
    for (int lane = 0; lane < tile.lanes; ++lane)
        for (int d = 0; d < hd; ++d)
            tile.output[d * kLanes + lane] /= total[lane];
}

// ---- AVX-512 --------------------------------------------------------------

#define LLM_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,fma")))

/// e^x for every lane, to about 2e-7 relative; very negative x gives about 0.
LLM_AVX512 inline __m512 exp16(__m512 x)
{
    x = _mm512_max_ps(x, _mm512_set1_ps(-87.0f));
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(1.44269504088896341f)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693145751953125f), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(1.428606765330187045e-06f), r);
    __m512 p = _mm512_set1_ps(1.0f / 5040.0f);
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 720.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 120.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 24.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 6.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(0.5f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f));
    return _mm512_scalef_ps(p, n);
}

LLM_AVX512 void expandRowsAvx512(const KvCache& cache, int layer, int head, int64_t first, int count, bool values,
                                 float* out)
{
    const int hd = cache.headDim();
    const int gs = cache.groupSize();
    for (int j = 0; j < count; ++j) {
        const KvCache::Row row = values ? cache.value(layer, head, first + j) : cache.key(layer, head, first + j);
        for (int i = 0; i < hd; i += 16) {
            const __m512 q = _mm512_cvtepi32_ps(
                _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.q + i))));
            _mm512_storeu_ps(out + j * hd + i,
                             _mm512_fmadd_ps(q, _mm512_set1_ps(row.scale[i / gs]), _mm512_set1_ps(row.bias[i / gs])));
        }
    }
}

LLM_AVX512 void attendAvx512(QueryTile& tile, const KvCache& cache, int layer, int head, float* scratch)
{
    const int hd = tile.headDim;
    const int64_t last = *std::max_element(tile.lastKey, tile.lastKey + tile.lanes);
    float* keys = scratch;
    float* values = scratch + kKeys * hd;
    alignas(64) int64_t lastKeys[kLanes];
    for (int lane = 0; lane < kLanes; ++lane)
        lastKeys[lane] = lane < tile.lanes ? tile.lastKey[lane] : last;
    const __m512i lastLo = _mm512_load_si512(lastKeys);
    const __m512i lastHi = _mm512_load_si512(lastKeys + 8);
    __m512 running = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    __m512 total = _mm512_setzero_ps();
    for (int d = 0; d < hd; ++d)
        _mm512_storeu_ps(tile.output + d * kLanes, _mm512_setzero_ps());
    const __m512 minusInfinity = _mm512_set1_ps(-std::numeric_limits<float>::infinity());

    for (int64_t first = 0; first <= last; first += kKeys) {
        const int count = int(std::min<int64_t>(kKeys, last + 1 - first));
        expandRowsAvx512(cache, layer, head, first, count, false, keys);
        expandRowsAvx512(cache, layer, head, first, count, true, values);
        // Scores: lane i of scores[j] is query i against key first + j.
        __m512 scores[kKeys];
        __m512 top = running;
#pragma GCC unroll 16
        for (int j = 0; j < kKeys; ++j) {
            if (j >= count) {
                scores[j] = minusInfinity;
                continue;
            }
            __m512 a0 = _mm512_setzero_ps(), a1 = a0;
            const float* k = keys + j * hd;
            for (int d = 0; d < hd; d += 2) {
                a0 = _mm512_fmadd_ps(_mm512_loadu_ps(tile.queries + d * kLanes), _mm512_set1_ps(k[d]), a0);
                a1 = _mm512_fmadd_ps(_mm512_loadu_ps(tile.queries + (d + 1) * kLanes), _mm512_set1_ps(k[d + 1]), a1);
            }
            const __m512i position = _mm512_set1_epi64(first + j);
            const __mmask16 visible = __mmask16(_mm512_cmple_epi64_mask(position, lastLo))
                | __mmask16(__mmask16(_mm512_cmple_epi64_mask(position, lastHi)) << 8);
            scores[j] = _mm512_mask_blend_ps(visible, minusInfinity, _mm512_add_ps(a0, a1));
            top = _mm512_max_ps(top, scores[j]);
        }
        const __m512 correction = exp16(_mm512_sub_ps(running, top));
        total = _mm512_mul_ps(total, correction);
#pragma GCC unroll 16
        for (int j = 0; j < kKeys; ++j) {
            scores[j] = exp16(_mm512_sub_ps(scores[j], top));
            total = _mm512_add_ps(total, scores[j]);
        }
        running = top;
        for (int d = 0; d < hd; ++d) {
            __m512 o = _mm512_mul_ps(_mm512_loadu_ps(tile.output + d * kLanes), correction);
#pragma GCC unroll 16
            for (int j = 0; j < kKeys; ++j)
                if (j < count)
                    o = _mm512_fmadd_ps(scores[j], _mm512_set1_ps(values[j * hd + d]), o);
            _mm512_storeu_ps(tile.output + d * kLanes, o);
        }
    }
    const __m512 inverse = _mm512_div_ps(_mm512_set1_ps(1.0f), total);
    for (int d = 0; d < hd; ++d)
        _mm512_storeu_ps(tile.output + d * kLanes, _mm512_mul_ps(_mm512_loadu_ps(tile.output + d * kLanes), inverse));
}

} // namespace

void attend(QueryTile& tile, const KvCache& cache, int layer, int head, float* scratch)
{
    if (currentLevel() == Level::Avx512 && cache.headDim() % 16 == 0 && cache.groupSize() % 16 == 0)
        return attendAvx512(tile, cache, layer, head, scratch);
    attendPortable(tile, cache, layer, head, scratch);
}

} // namespace llm::kernels
