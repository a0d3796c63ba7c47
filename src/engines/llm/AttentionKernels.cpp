#include "engines/llm/AttentionKernels.h"

#include "engines/core/Avx2Math.h"
#include "engines/llm/KvCache.h"
#include "engines/llm/MatrixKernels.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <limits>
#include <vector>

// GCC 12 warns inside its own AVX-512 headers (an undefined vector it fills).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace llm::kernels {

namespace {

constexpr int kLanes = QueryTile::kLanes;
constexpr int kKeys = 16; // keys per block
constexpr int kFewLanes = 6;

/// Expands keys (or values) [first, first + count) to floats, one row per key.
void expandRows(const KvCache& cache, int layer, int head, int64_t first, int count, bool values, float* out)
{
    const int hd = cache.headDim();
    const int gs = cache.groupSize();
    for (int j = 0; j < count; ++j) {
        const KvCache::Row row = values ? cache.value(layer, head, first + j) : cache.key(layer, head, first + j);
        for (int g = 0; g < hd / gs; ++g)
            for (int i = g * gs; i < (g + 1) * gs; ++i)
                out[j * hd + i] = row.scale[g] * float(row.q[i]) + row.bias[g];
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
        for (int g = 0; g < hd / gs; ++g) {
            const __m512 scale = _mm512_set1_ps(row.scale[g]);
            const __m512 bias = _mm512_set1_ps(row.bias[g]);
            for (int i = g * gs; i < (g + 1) * gs; i += 16) {
                const __m512 q = _mm512_cvtepi32_ps(
                    _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.q + i))));
                _mm512_storeu_ps(out + j * hd + i, _mm512_fmadd_ps(q, scale, bias));
            }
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

// ---- AVX-512, few queries ---------------------------------------------------
//
// The three or four queries of one generated token's key-value head run along
// the head, 16 elements a register: each cached row is expanded in registers,
// once for all of the queries, and never written out, and the products of a
// few keys with each query are summed across their lanes sixteen at a time.
// The keys are taken a block of the cache at a time (its rows follow one
// another), so the running softmax rescales once per block.

constexpr int kSetQueries = 4; // queries attended together
constexpr int kRun = int(KvCache::kBlockPositions);
// A token reads each cached row once: the rows this many positions on are
// asked for ahead, so the queries do not wait on the memory.
constexpr int kRowsAhead = 32;

/// Asks for the part [offset, offset + 64) of a row's bytes and for its scale and bias.
inline void prefetchRow(const KvCache::Row& row, int offset)
{
    _mm_prefetch(reinterpret_cast<const char*>(row.q + offset), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row.scale), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row.bias), _MM_HINT_T0);
}

/// Sixteen cached bytes as floats.
LLM_AVX512 inline __m512 widen16(const uint8_t* q)
{
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))));
}

/// Lane 4 * (n % 4) + n / 4 of the result is the sum of the lanes of v[n].
LLM_AVX512 inline __m512 sixteenSums(const __m512* v)
{
    __m512 w[8], x[4], y[2];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) // 256-bit halves: v[2k] in the low half, v[2k + 1] in the high one
        w[k] = _mm512_add_ps(_mm512_shuffle_f32x4(v[2 * k], v[2 * k + 1], 0x44),
                             _mm512_shuffle_f32x4(v[2 * k], v[2 * k + 1], 0xee));
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) // 128-bit quarters: v[4k + i] in quarter i
        x[k] = _mm512_add_ps(_mm512_shuffle_f32x4(w[2 * k], w[2 * k + 1], 0x88),
                             _mm512_shuffle_f32x4(w[2 * k], w[2 * k + 1], 0xdd));
#pragma GCC unroll 2
    for (int k = 0; k < 2; ++k)
        y[k] = _mm512_add_ps(_mm512_shuffle_ps(x[2 * k], x[2 * k + 1], _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm512_shuffle_ps(x[2 * k], x[2 * k + 1], _MM_SHUFFLE(3, 2, 3, 2)));
    return _mm512_add_ps(_mm512_shuffle_ps(y[0], y[1], _MM_SHUFFLE(2, 0, 2, 0)),
                         _mm512_shuffle_ps(y[0], y[1], _MM_SHUFFLE(3, 1, 3, 1)));
}

/// Keys taken together, so that their products with Q queries fill 16 sums.
template <int Q>
constexpr int keysTogether()
{
    return Q == 1 ? 16 : Q == 2 ? 8 : 4;
}

/// The sixteenSums input that yields the score of query q with key i at lane q * K + i.
template <int Q>
constexpr int sumSlot(int i, int q)
{
    const int lane = q * keysTogether<Q>() + i;
    return 4 * (lane % 4) + lane / 4;
}

/// scores[q * kRun + j] = queries[q] . key j for the `count` keys from `keys`
/// on (queries [Q][hd]).
template <int Q>
LLM_AVX512 void scoreKeys(const float* queries, const KvCache& cache, KvCache::Row keys, int count, float* scores)
{
    constexpr int K = keysTogether<Q>();
    const int hd = cache.headDim();
    const int gs = cache.groupSize();
    for (int j0 = 0; j0 < count; j0 += K) {
        KvCache::Row rows[K];
#pragma GCC unroll 16
        for (int i = 0; i < K; ++i) // keys past the run repeat its last one; their scores are not used
            rows[i] = cache.later(keys, std::min(j0 + i, count - 1));
        for (int i = 0; i < K; ++i) // past the run the rows are those of the next head or the next block
            for (int offset = 0; offset < hd; offset += 64)
                prefetchRow(cache.later(keys, j0 + i + kRowsAhead), offset);
        __m512 acc[16];
#pragma GCC unroll 16
        for (int n = 0; n < 16; ++n)
            acc[n] = _mm512_setzero_ps();
        for (int g = 0; g < hd / gs; ++g) {
            for (int d = g * gs; d < (g + 1) * gs; d += 16) {
#pragma GCC unroll 16
                for (int i = 0; i < K; ++i) {
                    const __m512 key = _mm512_fmadd_ps(widen16(rows[i].q + d), _mm512_set1_ps(rows[i].scale[g]),
                                                       _mm512_set1_ps(rows[i].bias[g]));
#pragma GCC unroll 4
                    for (int q = 0; q < Q; ++q)
                        acc[sumSlot<Q>(i, q)] = _mm512_fmadd_ps(key, _mm512_loadu_ps(queries + q * hd + d),
                                                                acc[sumSlot<Q>(i, q)]);
                }
            }
        }
        alignas(64) float sums[16];
        _mm512_store_ps(sums, sixteenSums(acc));
        for (int q = 0; q < Q; ++q)
            for (int i = 0; i < K; ++i)
                scores[q * kRun + j0 + i] = sums[q * K + i];
    }
}

/// Turns one query's scores of a run into weights exp(score - top), top the
/// running maximum; the weights past `visible` are zero up to `count` rounded
/// up to 16. Returns the factor that rescales what was summed before.
LLM_AVX512 float softmaxRun(float* scores, int visible, int count, float& running, float& total)
{
    const int padded = (count + 15) / 16 * 16;
    auto shownOf = [&](int j) { return __mmask16((1u << std::clamp(visible - j, 0, 16)) - 1u); };
    if (visible == 0) {
        std::fill(scores, scores + padded, 0.0f);
        return 1.0f;
    }
    const __m512 minusInfinity = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    __m512 top = minusInfinity;
    for (int j = 0; j < visible; j += 16)
        top = _mm512_max_ps(top, _mm512_mask_blend_ps(shownOf(j), minusInfinity, _mm512_loadu_ps(scores + j)));
    const float newTop = std::max(running, _mm512_reduce_max_ps(top));
    const __m512 shift = _mm512_set1_ps(newTop);
    __m512 sum = _mm512_setzero_ps();
    for (int j = 0; j < padded; j += 16) {
        const __m512 weights = _mm512_maskz_mov_ps(shownOf(j), exp16(_mm512_sub_ps(_mm512_loadu_ps(scores + j), shift)));
        _mm512_storeu_ps(scores + j, weights);
        sum = _mm512_add_ps(sum, weights);
    }
    const float correction = std::exp(running - newTop);
    total = total * correction + _mm512_reduce_add_ps(sum);
    running = newTop;
    return correction;
}

/// outputs[q][d, d + 16 C) = outputs * correction[q] + the sum over the
/// `used` values from `values` on of p[q][j] times value j there (all within
/// group g). C runs of 16 a query, so that many sums run apart and no
/// multiply waits on the last.
template <int Q, int C>
LLM_AVX512 inline void addValues(const KvCache& cache, KvCache::Row values, int used, int g, int d, const float* p,
                                 const float* correction, float* outputs)
{
    const int hd = cache.headDim();
    __m512 out[C][Q];
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c)
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q)
            out[c][q] = _mm512_mul_ps(_mm512_loadu_ps(outputs + q * hd + d + 16 * c), _mm512_set1_ps(correction[q]));
    for (int j = 0; j < used; ++j) {
        const KvCache::Row row = cache.later(values, j);
        prefetchRow(cache.later(values, j + kRowsAhead), d);
        const __m512 scale = _mm512_set1_ps(row.scale[g]);
        const __m512 bias = _mm512_set1_ps(row.bias[g]);
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
            const __m512 value = _mm512_fmadd_ps(widen16(row.q + d + 16 * c), scale, bias);
#pragma GCC unroll 4
            for (int q = 0; q < Q; ++q)
                out[c][q] = _mm512_fmadd_ps(_mm512_set1_ps(p[q * kRun + j]), value, out[c][q]);
        }
    }
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c)
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q)
            _mm512_storeu_ps(outputs + q * hd + d + 16 * c, out[c][q]);
}

/// Attends Q queries (rows [Q][hd], already scaled) to keys [0, lastKey[q]]
/// each; outputs [Q][hd] receive the attended values.
template <int Q>
LLM_AVX512 void attendSetAvx512(const float* queries, const int64_t* lastKey, const KvCache& cache, int layer, int head,
                                float* outputs)
{
    const int hd = cache.headDim();
    const int gs = cache.groupSize();
    const int64_t last = *std::max_element(lastKey, lastKey + Q);
    float running[Q], total[Q];
    std::fill(running, running + Q, -std::numeric_limits<float>::infinity());
    std::fill(total, total + Q, 0.0f);
    std::fill(outputs, outputs + Q * hd, 0.0f);
    alignas(64) float p[Q * kRun]; // the run's scores, then its weights
    for (int64_t first = 0; first <= last; first += kRun) {
        const int count = int(std::min<int64_t>(kRun, last + 1 - first));
        scoreKeys<Q>(queries, cache, cache.key(layer, head, first), count, p);
        float correction[Q];
        int used = 0; // keys any query sees
        for (int q = 0; q < Q; ++q) {
            const int visible = int(std::clamp<int64_t>(lastKey[q] + 1 - first, 0, count));
            used = std::max(used, visible);
            correction[q] = softmaxRun(p + q * kRun, visible, count, running[q], total[q]);
        }
        const KvCache::Row values = cache.value(layer, head, first);
        for (int g = 0; g < hd / gs; ++g)
            for (int d = g * gs; d < (g + 1) * gs;) {
                if ((g + 1) * gs - d >= 4 * 16) {
                    addValues<Q, 4>(cache, values, used, g, d, p, correction, outputs);
                    d += 4 * 16;
                } else {
                    addValues<Q, 1>(cache, values, used, g, d, p, correction, outputs);
                    d += 16;
                }
            }
    }
    for (int q = 0; q < Q; ++q) {
        const __m512 inverse = _mm512_set1_ps(1.0f / total[q]);
        for (int d = 0; d < hd; d += 16)
            _mm512_storeu_ps(outputs + q * hd + d, _mm512_mul_ps(_mm512_loadu_ps(outputs + q * hd + d), inverse));
    }
}

LLM_AVX512 void attendFewAvx512(QueryTile& tile, const KvCache& cache, int layer, int head, float* scratch)
{
    const int hd = tile.headDim;
    float* queries = scratch; // each lane's query and output as contiguous rows
    float* outputs = scratch + kLanes * hd;
    for (int lane = 0; lane < tile.lanes; ++lane)
        for (int d = 0; d < hd; ++d)
            queries[lane * hd + d] = tile.queries[d * kLanes + lane];
    for (int lane = 0; lane < tile.lanes; lane += kSetQueries) {
        const float* q = queries + lane * hd;
        float* out = outputs + lane * hd;
        switch (std::min(kSetQueries, tile.lanes - lane)) {
        case 1: attendSetAvx512<1>(q, tile.lastKey + lane, cache, layer, head, out); break;
        case 2: attendSetAvx512<2>(q, tile.lastKey + lane, cache, layer, head, out); break;
        case 3: attendSetAvx512<3>(q, tile.lastKey + lane, cache, layer, head, out); break;
        default: attendSetAvx512<4>(q, tile.lastKey + lane, cache, layer, head, out); break;
        }
    }
    for (int lane = 0; lane < tile.lanes; ++lane)
        for (int d = 0; d < hd; ++d)
            tile.output[d * kLanes + lane] = outputs[lane * hd + d];
}

// ---- AVX2 -----------------------------------------------------------------
//
// Eight-wide registers are too few to hold 16 lanes of scores for 16 keys, so
// this form runs along the head instead: each query is a contiguous row, its
// dot products with eight keys are reduced together, and its output row takes
// eight keys' values per pass. With the four queries of one token's key-value
// head, that is a quarter of the work of broadcasting across 16 lanes.

#define LLM_AVX2 __attribute__((target("avx2,fma")))

LLM_AVX2 inline float max8(__m256 v)
{
    const __m128 s = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 t = _mm_max_ps(s, _mm_movehl_ps(s, s));
    return _mm_cvtss_f32(_mm_max_ss(t, _mm_movehdup_ps(t)));
}

/// Keys (or values) [first, first + count) as floats, one row per key; the
/// rows up to 16 past `count` are zero, so they add nothing.
LLM_AVX2 void expandRowsAvx2(const KvCache& cache, int layer, int head, int64_t first, int count, bool values,
                             float* out)
{
    const int hd = cache.headDim();
    const int gs = cache.groupSize();
    for (int j = 0; j < count; ++j) {
        const KvCache::Row row = values ? cache.value(layer, head, first + j) : cache.key(layer, head, first + j);
        for (int g = 0; g < hd / gs; ++g) {
            const __m256 scale = _mm256_set1_ps(row.scale[g]);
            const __m256 bias = _mm256_set1_ps(row.bias[g]);
            for (int i = g * gs; i < (g + 1) * gs; i += 8) {
                const __m256 q = _mm256_cvtepi32_ps(
                    _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.q + i))));
                _mm256_storeu_ps(out + j * hd + i, _mm256_fmadd_ps(q, scale, bias));
            }
        }
    }
    std::fill(out + count * hd, out + kKeys * hd, 0.0f);
}

/// The dot products of one query with eight consecutive key rows.
LLM_AVX2 inline __m256 dotEight(const float* q, const float* keys, int hd)
{
    __m256 s[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
        s[j] = _mm256_setzero_ps();
    for (int d = 0; d < hd; d += 8) {
        const __m256 qv = _mm256_loadu_ps(q + d);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j)
            s[j] = _mm256_fmadd_ps(qv, _mm256_loadu_ps(keys + j * hd + d), s[j]);
    }
    // Lane j of the result is the sum of s[j].
    const __m256 a = _mm256_hadd_ps(_mm256_hadd_ps(s[0], s[1]), _mm256_hadd_ps(s[2], s[3]));
    const __m256 b = _mm256_hadd_ps(_mm256_hadd_ps(s[4], s[5]), _mm256_hadd_ps(s[6], s[7]));
    return _mm256_add_ps(_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31));
}

/// out[hd] = out * correction + sum over eight keys of p[j] * values[j].
LLM_AVX2 inline void addEightValues(float* out, const float* p, const float* values, int hd, float correction)
{
    __m256 weight[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
        weight[j] = _mm256_set1_ps(p[j]);
    const __m256 c = _mm256_set1_ps(correction);
    for (int d = 0; d < hd; d += 8) {
        __m256 o = _mm256_mul_ps(_mm256_loadu_ps(out + d), c);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j)
            o = _mm256_fmadd_ps(weight[j], _mm256_loadu_ps(values + j * hd + d), o);
        _mm256_storeu_ps(out + d, o);
    }
}

LLM_AVX2 void attendAvx2(QueryTile& tile, const KvCache& cache, int layer, int head, float* scratch)
{
    const int hd = tile.headDim;
    const int64_t last = *std::max_element(tile.lastKey, tile.lastKey + tile.lanes);
    float* keys = scratch;
    float* values = scratch + kKeys * hd;
    // Each lane's query and output as contiguous rows.
    thread_local std::vector<float> rows;
    rows.resize(size_t(2 * kLanes * hd));
    float* queries = rows.data();
    float* outputs = rows.data() + kLanes * hd;
    float running[kLanes], total[kLanes];
    for (int lane = 0; lane < tile.lanes; ++lane) {
        for (int d = 0; d < hd; ++d)
            queries[lane * hd + d] = tile.queries[d * kLanes + lane];
        std::fill(outputs + lane * hd, outputs + (lane + 1) * hd, 0.0f);
        running[lane] = -std::numeric_limits<float>::infinity();
        total[lane] = 0.0f;
    }
    const __m256 minusInfinity = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    const __m256i offsets = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);

    for (int64_t first = 0; first <= last; first += kKeys) {
        const int count = int(std::min<int64_t>(kKeys, last + 1 - first));
        expandRowsAvx2(cache, layer, head, first, count, false, keys);
        expandRowsAvx2(cache, layer, head, first, count, true, values);
        for (int lane = 0; lane < tile.lanes; ++lane) {
            // Keys past the block or past the lane's last key are hidden.
            const int visible = int(std::clamp<int64_t>(tile.lastKey[lane] + 1 - first, 0, count));
            if (visible == 0)
                continue;
            const float* q = queries + lane * hd;
            alignas(32) float p[kKeys];
            __m256 scores[2];
            for (int half = 0; half < 2; ++half) {
                const __m256i index = _mm256_add_epi32(offsets, _mm256_set1_epi32(half * 8));
                const __m256 shown = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(visible), index));
                scores[half] = _mm256_blendv_ps(minusInfinity, dotEight(q, keys + half * 8 * hd, hd), shown);
            }
            const float top = std::max(running[lane], max8(_mm256_max_ps(scores[0], scores[1])));
            const float correction = std::exp(running[lane] - top);
            const __m256 shift = _mm256_set1_ps(top);
            const __m256 p0 = core::avx2::exp(_mm256_sub_ps(scores[0], shift));
            const __m256 p1 = core::avx2::exp(_mm256_sub_ps(scores[1], shift));
            _mm256_store_ps(p, p0);
            _mm256_store_ps(p + 8, p1);
            total[lane] = total[lane] * correction + core::avx2::horizontalSum(_mm256_add_ps(p0, p1));
            running[lane] = top;
            float* out = outputs + lane * hd;
            addEightValues(out, p, values, hd, correction);
            if (visible > 8)
                addEightValues(out, p + 8, values + 8 * hd, hd, 1.0f);
        }
    }
    for (int lane = 0; lane < tile.lanes; ++lane)
        for (int d = 0; d < hd; ++d)
            tile.output[d * kLanes + lane] = outputs[lane * hd + d] / total[lane];
}

} // namespace

void attend(QueryTile& tile, const KvCache& cache, int layer, int head, float* scratch)
{
    // Sixteen lanes pay for themselves only when most of them hold a query;
    // the few queries of one generated token run along the head instead.
    if (currentLevel() >= Level::Avx512 && cache.headDim() % 16 == 0 && cache.groupSize() % 16 == 0)
        return tile.lanes > kFewLanes ? attendAvx512(tile, cache, layer, head, scratch)
                                      : attendFewAvx512(tile, cache, layer, head, scratch);
    if (currentLevel() >= Level::Avx2 && cache.headDim() % 8 == 0 && cache.groupSize() % 8 == 0)
        return attendAvx2(tile, cache, layer, head, scratch);
    attendPortable(tile, cache, layer, head, scratch);
}

} // namespace llm::kernels
