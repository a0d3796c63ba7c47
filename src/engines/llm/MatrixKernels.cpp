#include "engines/llm/MatrixKernels.h"

#include "engines/core/AlignedMemory.h"
#include "engines/core/TileConfig.h"
#include "engines/core/TileInstructions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <numeric>

// GCC 12 warns inside its own AVX-512 headers (an undefined vector it fills).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace llm::kernels {

namespace {

constexpr int kRows = QuantizedMatrix::kBlockRows;
// Tokens taken together while one block's weights stay in the nearest caches.
constexpr int64_t kTokenChunk = 64;

/// What one kernel call reads and writes: one block of 16 rows against the
/// activation rows [t0, t0 + tokens).
struct BlockJob
{
    const uint8_t* weights;
    const uint8_t* scales;
    const uint8_t* biases;
    int64_t groups;
    int chunksPerGroup;
    const int8_t* a; // row t0 of the activations
    int64_t lda;
    const float* d; // row t0 of the activation scales
    const float* xs;
    int64_t ldg;
    float* y; // row t0, column of the block's first row
    int64_t ldy;
    int rowsHere;
};

int32_t load32(const int8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// ---- portable -------------------------------------------------------------

void blockPortable(const BlockJob& job, int tokens, ScaleType type)
{
    for (int t = 0; t < tokens; ++t) {
        float acc[kRows] = {};
        const int8_t* a = job.a + t * job.lda;
        const uint8_t* w = job.weights;
        for (int64_t g = 0; g < job.groups; ++g) {
            int32_t sum[kRows] = {};
            for (int c = 0; c < job.chunksPerGroup; ++c, w += 64, a += 8)
                for (int r = 0; r < kRows; ++r)
                    for (int i = 0; i < 4; ++i) {
                        const uint8_t byte = w[r * 4 + i];
                        sum[r] += int32_t(byte & 0xfu) * a[i] + int32_t(byte >> 4) * a[i + 4];
                    }
            const float d = job.d[t * job.ldg + g];
            const float xs = job.xs[t * job.ldg + g];
            for (int r = 0; r < kRows; ++r) {
                const float sd = scaleValue(job.scales, size_t(g * kRows + r), type) * d;
                acc[r] = std::fma(float(sum[r]), sd, acc[r]);
                acc[r] = std::fma(scaleValue(job.biases, size_t(g * kRows + r), type), xs, acc[r]);
            }
        }
        std::copy(acc, acc + job.rowsHere, job.y + t * job.ldy);
    }
}

// ---- AVX2 -----------------------------------------------------------------

#define LLM_AVX2 __attribute__((target("avx2,fma,f16c")))

template <ScaleType S>
LLM_AVX2 inline __m256 load8(const uint8_t* base, int64_t index)
{
    if constexpr (S == ScaleType::F32)
        return _mm256_loadu_ps(reinterpret_cast<const float*>(base) + index);
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 2 * index));
    if constexpr (S == ScaleType::F16)
        return _mm256_cvtph_ps(h);
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16));
}

// maddubs gives each pair of 4-bit weights times 8-bit activations as 16 bits,
// at most 2 * 15 * 127 in size; eight such terms (four chunks, low and high
// nibbles) still fit, so the widening to 32 bits is paid once per four chunks.
constexpr int kChunksIn16Bits = 4;
constexpr int kPrefetchBytes = 3072;

/// Rows [8 * half, 8 * half + 8) of one block against TT tokens.
template <ScaleType S, int TT>
LLM_AVX2 void halfAvx2(const BlockJob& job, int half)
{
    const __m256i mask = _mm256_set1_epi8(0x0f);
    const __m256i ones = _mm256_set1_epi16(1);
    __m256 acc[TT];
    #pragma GCC unroll 8
    for (int t = 0; t < TT; ++t)
        acc[t] = _mm256_setzero_ps();
    const uint8_t* w = job.weights + half * 32;
    const int8_t* a = job.a;
    for (int64_t g = 0; g < job.groups; ++g) {
        __m256i sum[TT];
        #pragma GCC unroll 8
        for (int t = 0; t < TT; ++t)
            sum[t] = _mm256_setzero_si256();
        for (int c0 = 0; c0 < job.chunksPerGroup; c0 += kChunksIn16Bits) {
            __m256i narrow[TT];
            #pragma GCC unroll 8
            for (int t = 0; t < TT; ++t)
                narrow[t] = _mm256_setzero_si256();
            const int chunks = std::min(kChunksIn16Bits, job.chunksPerGroup - c0);
            for (int c = 0; c < chunks; ++c, w += 64, a += 8) {
                const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
                const __m256i lo = _mm256_and_si256(packed, mask);
                const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(packed, 4), mask);
                #pragma GCC unroll 8
                for (int t = 0; t < TT; ++t) {
                    const __m256i a0 = _mm256_set1_epi32(load32(a + t * job.lda));
                    const __m256i a1 = _mm256_set1_epi32(load32(a + t * job.lda + 4));
                    const __m256i both = _mm256_add_epi16(_mm256_maddubs_epi16(lo, a0), _mm256_maddubs_epi16(hi, a1));
                    narrow[t] = _mm256_add_epi16(narrow[t], both);
                }
            }
            #pragma GCC unroll 8
            for (int t = 0; t < TT; ++t)
                sum[t] = _mm256_add_epi32(sum[t], _mm256_madd_epi16(narrow[t], ones));
        }
        const __m256 scale = load8<S>(job.scales, g * kRows + half * 8);
        const __m256 bias = load8<S>(job.biases, g * kRows + half * 8);
        #pragma GCC unroll 8
        for (int t = 0; t < TT; ++t) {
            const __m256 sd = _mm256_mul_ps(scale, _mm256_set1_ps(job.d[t * job.ldg + g]));
            acc[t] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sum[t]), sd, acc[t]);
            acc[t] = _mm256_fmadd_ps(bias, _mm256_set1_ps(job.xs[t * job.ldg + g]), acc[t]);
        }
    }
    const int rows = std::min(8, job.rowsHere - half * 8);
    #pragma GCC unroll 8
    for (int t = 0; t < TT; ++t) {
        float* y = job.y + t * job.ldy + half * 8;
        if (rows == 8) {
            _mm256_storeu_ps(y, acc[t]);
        } else if (rows > 0) {
            alignas(32) float out[8];
            _mm256_store_ps(out, acc[t]);
            std::copy(out, out + rows, y);
        }
    }
}

/// Adds one chunk of a single token's products to the 16-bit sums of the
/// block's two halves of rows.
LLM_AVX2 inline void addChunkAvx2(const uint8_t* w, const int8_t* a, __m256i& low, __m256i& high)
{
    const __m256i mask = _mm256_set1_epi8(0x0f);
    const __m256i a0 = _mm256_set1_epi32(load32(a));
    const __m256i a1 = _mm256_set1_epi32(load32(a + 4));
    const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32));
    const __m256i both0 = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_and_si256(p0, mask), a0),
                                           _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(p0, 4), mask), a1));
    const __m256i both1 = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_and_si256(p1, mask), a0),
                                           _mm256_maddubs_epi16(_mm256_and_si256(_mm256_srli_epi16(p1, 4), mask), a1));
    low = _mm256_add_epi16(low, both0);
    high = _mm256_add_epi16(high, both1);
}

/// A single token (generation): the block's weights in one pass, its
/// activations shared by both halves. Each run of four chunks is written out,
/// so its 16-bit sums stay in registers and no loop bookkeeping sits between
/// the multiplies, which are what a core spends its time on here. A single
/// token is bound by memory too: asking for the lines a few chunks ahead keeps
/// more of them in flight than the hardware does.
template <ScaleType S>
LLM_AVX2 void oneTokenAvx2(const BlockJob& job)
{
    const __m256i ones = _mm256_set1_epi16(1);
    __m256 acc0 = _mm256_setzero_ps(), acc1 = acc0;
    const uint8_t* w = job.weights;
    const int8_t* a = job.a;
    for (int64_t g = 0; g < job.groups; ++g) {
        __m256i sum0 = _mm256_setzero_si256(), sum1 = sum0;
        for (int c0 = 0; c0 < job.chunksPerGroup; c0 += kChunksIn16Bits) {
            __m256i low = _mm256_setzero_si256(), high = low;
            if (job.chunksPerGroup - c0 >= kChunksIn16Bits) {
                #pragma GCC unroll 4
                for (int c = 0; c < kChunksIn16Bits; ++c, w += 64, a += 8) {
                    _mm_prefetch(reinterpret_cast<const char*>(w + kPrefetchBytes), _MM_HINT_T0);
                    addChunkAvx2(w, a, low, high);
                }
            } else {
                for (int c = c0; c < job.chunksPerGroup; ++c, w += 64, a += 8)
                    addChunkAvx2(w, a, low, high);
            }
            sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(low, ones));
            sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(high, ones));
        }
        const __m256 d = _mm256_set1_ps(job.d[g]);
        const __m256 xs = _mm256_set1_ps(job.xs[g]);
        acc0 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sum0), _mm256_mul_ps(load8<S>(job.scales, g * kRows), d), acc0);
        acc0 = _mm256_fmadd_ps(load8<S>(job.biases, g * kRows), xs, acc0);
        acc1 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sum1), _mm256_mul_ps(load8<S>(job.scales, g * kRows + 8), d), acc1);
        acc1 = _mm256_fmadd_ps(load8<S>(job.biases, g * kRows + 8), xs, acc1);
    }
    alignas(32) float out[kRows];
    _mm256_store_ps(out, acc0);
    _mm256_store_ps(out + 8, acc1);
    std::copy(out, out + job.rowsHere, job.y);
}

template <ScaleType S>
void blockAvx2(const BlockJob& job, int tokens)
{
    if (tokens == 1)
        return oneTokenAvx2<S>(job);
    for (int t0 = 0; t0 < tokens; t0 += 4) {
        BlockJob part = job;
        part.a += t0 * job.lda;
        part.d += t0 * job.ldg;
        part.xs += t0 * job.ldg;
        part.y += t0 * job.ldy;
        for (int half = 0; half < 2 && half * 8 < job.rowsHere; ++half) {
            switch (std::min(4, tokens - t0)) {
            case 1: halfAvx2<S, 1>(part, half); break;
            case 2: halfAvx2<S, 2>(part, half); break;
            case 3: halfAvx2<S, 3>(part, half); break;
            default: halfAvx2<S, 4>(part, half); break;
            }
        }
    }
}

// ---- AVX-512 --------------------------------------------------------------

// Wider registers consume the block faster, so the lines asked for lie further ahead.
constexpr int kPrefetchBytes512 = 6144;

#define LLM_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,f16c,fma")))

/// acc += the four products of unsigned bytes `u` and signed bytes `s` in each
/// lane: the same instruction as _mm512_dpbusd_epi32, but GCC 12 copies the
/// accumulator out and back around every use of the intrinsic, which doubled
/// the prompt kernel's instructions and spilled its sums to the stack; here
/// the sum stays in its register.
LLM_AVX512 inline void dotBytes(__m512i& acc, __m512i u, __m512i s)
{
    asm("vpdpbusd %2, %1, %0" : "+v"(acc) : "v"(u), "v"(s));
}

template <ScaleType S>
LLM_AVX512 inline __m512 load16(const uint8_t* base, int64_t index)
{
    if constexpr (S == ScaleType::F32)
        return _mm512_loadu_ps(reinterpret_cast<const float*>(base) + index);
    const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + 2 * index));
    if constexpr (S == ScaleType::F16)
        return _mm512_cvtph_ps(h);
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(h), 16));
}

template <ScaleType S>
LLM_AVX512 inline void finishGroup(const BlockJob& job, int64_t g, int t, __m512i sum, __m512& acc)
{
    const __m512 sd = _mm512_mul_ps(load16<S>(job.scales, g * kRows), _mm512_set1_ps(job.d[t * job.ldg + g]));
    acc = _mm512_fmadd_ps(_mm512_cvtepi32_ps(sum), sd, acc);
    acc = _mm512_fmadd_ps(load16<S>(job.biases, g * kRows), _mm512_set1_ps(job.xs[t * job.ldg + g]), acc);
}

LLM_AVX512 inline void storeRows(const BlockJob& job, int t, __m512 acc)
{
    _mm512_mask_storeu_ps(job.y + t * job.ldy, __mmask16((1u << job.rowsHere) - 1u), acc);
}

template <ScaleType S>
constexpr int64_t scaleSize()
{
    return S == ScaleType::F32 ? 4 : 2;
}

/// One token against `blocks` consecutive blocks, the last with `lastRows`
/// rows: four independent sums per group keep the multiply units busy, and
/// one pass over all the blocks keeps the loads running across their edges.
template <ScaleType S>
LLM_AVX512 void blocksAvx512One(const BlockJob& job, int64_t blocks, int lastRows)
{
    const __m512i mask = _mm512_set1_epi8(0x0f);
    const uint8_t* w = job.weights; // the blocks' weights lie one after another
    // The lines asked for stay within these blocks: past them lie another
    // thread's, and a single token's loops are short enough that asking for
    // them cost a few percent of its time.
    const uint8_t* lastAhead = job.weights + blocks * job.groups * job.chunksPerGroup * 64 - 128;
    for (int64_t b = 0; b < blocks; ++b) {
        BlockJob block = job;
        block.scales = job.scales + b * job.groups * kRows * scaleSize<S>();
        block.biases = job.biases + b * job.groups * kRows * scaleSize<S>();
        block.y = job.y + b * kRows;
        block.rowsHere = b + 1 == blocks ? lastRows : kRows;
        __m512 acc = _mm512_setzero_ps();
        const int8_t* a = job.a;
        for (int64_t g = 0; g < job.groups; ++g) {
            __m512i s0 = _mm512_setzero_si512(), s1 = s0, s2 = s0, s3 = s0;
            int c = 0;
            for (; c + 1 < job.chunksPerGroup; c += 2, w += 128, a += 16) {
                // As in the AVX2 form: more lines in flight than the hardware
                // asks for, but into the second-level cache only, which on
                // AVX-512 processors (large L2, few L1 fill buffers) streamed
                // a token's weights 3 to 6 percent faster.
                const uint8_t* ahead = std::min(w + kPrefetchBytes512, lastAhead);
                _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T1);
                _mm_prefetch(reinterpret_cast<const char*>(ahead + 64), _MM_HINT_T1);
                const __m512i p0 = _mm512_loadu_si512(w);
                const __m512i p1 = _mm512_loadu_si512(w + 64);
                dotBytes(s0, _mm512_and_si512(p0, mask), _mm512_set1_epi32(load32(a)));
                dotBytes(s1, _mm512_and_si512(_mm512_srli_epi16(p0, 4), mask), _mm512_set1_epi32(load32(a + 4)));
                dotBytes(s2, _mm512_and_si512(p1, mask), _mm512_set1_epi32(load32(a + 8)));
                dotBytes(s3, _mm512_and_si512(_mm512_srli_epi16(p1, 4), mask), _mm512_set1_epi32(load32(a + 12)));
            }
            for (; c < job.chunksPerGroup; ++c, w += 64, a += 8) {
                const __m512i p0 = _mm512_loadu_si512(w);
                dotBytes(s0, _mm512_and_si512(p0, mask), _mm512_set1_epi32(load32(a)));
                dotBytes(s1, _mm512_and_si512(_mm512_srli_epi16(p0, 4), mask), _mm512_set1_epi32(load32(a + 4)));
            }
            const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(s0, s1), _mm512_add_epi32(s2, s3));
            finishGroup<S>(block, g, 0, sum, acc);
        }
        storeRows(block, 0, acc);
    }
}

template <ScaleType S, int TT>
LLM_AVX512 void blockAvx512(const BlockJob& job)
{
    const __m512i mask = _mm512_set1_epi8(0x0f);
    __m512 acc[TT];
    #pragma GCC unroll 8
    for (int t = 0; t < TT; ++t)
        acc[t] = _mm512_setzero_ps();
    const uint8_t* w = job.weights;
    const int8_t* a = job.a;
    for (int64_t g = 0; g < job.groups; ++g) {
        __m512i lo[TT], hi[TT];
        #pragma GCC unroll 8
        for (int t = 0; t < TT; ++t)
            lo[t] = hi[t] = _mm512_setzero_si512();
        for (int c = 0; c < job.chunksPerGroup; ++c, w += 64, a += 8) {
            const __m512i packed = _mm512_loadu_si512(w);
            const __m512i low = _mm512_and_si512(packed, mask);
            const __m512i high = _mm512_and_si512(_mm512_srli_epi16(packed, 4), mask);
            #pragma GCC unroll 8
            for (int t = 0; t < TT; ++t) {
                dotBytes(lo[t], low, _mm512_set1_epi32(load32(a + t * job.lda)));
                dotBytes(hi[t], high, _mm512_set1_epi32(load32(a + t * job.lda + 4)));
            }
        }
        #pragma GCC unroll 8
        for (int t = 0; t < TT; ++t)
            finishGroup<S>(job, g, t, _mm512_add_epi32(lo[t], hi[t]), acc[t]);
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TT; ++t)
        storeRows(job, t, acc[t]);
}

template <ScaleType S>
void blockAvx512Tokens(const BlockJob& job, int tokens)
{
    for (int t0 = 0; t0 < tokens; t0 += 8) {
        BlockJob part = job;
        part.a += t0 * job.lda;
        part.d += t0 * job.ldg;
        part.xs += t0 * job.ldg;
        part.y += t0 * job.ldy;
        switch (std::min(8, tokens - t0)) {
        case 1: blocksAvx512One<S>(part, 1, part.rowsHere); break;
        case 2: blockAvx512<S, 2>(part); break;
        case 3: blockAvx512<S, 3>(part); break;
        case 4: blockAvx512<S, 4>(part); break;
        case 5: blockAvx512<S, 5>(part); break;
        case 6: blockAvx512<S, 6>(part); break;
        case 7: blockAvx512<S, 7>(part); break;
        default: blockAvx512<S, 8>(part); break;
        }
    }
}

// ---- AMX --------------------------------------------------------------------
// Tile products: one instruction multiplies 16 tokens' 64 activations with a
// block's 16 rows of 64 weights, the whole group, into 16 x 16 exact integer
// sums. The block's chunks are already the layout the second operand wants
// (a 64-byte row per four columns, four bytes per weight row), so expanding
// the nibbles to bytes is all the repacking it takes. The weights, 0 to 15,
// and the activations are both signed bytes to the signed-by-signed product,
// so no offset has to be taken back out. Each group's sums are then scaled as
// the AVX-512 form scales them, in the same order, so every result is the
// same bit for bit.

#define LLM_AMX __attribute__((target("amx-tile,amx-int8,avx512f,avx512bw,avx512vl,avx512vnni,f16c,fma")))

constexpr int kTileBytes = 64;                 // a tile row: one group of 64 columns
constexpr int kTileChunks = kTileBytes / 8;    // a block's chunks under one tile
constexpr int kTokenTile = 16;
constexpr int64_t kExpandedTile = 16 * kTileBytes; // one block's 64 columns as bytes

/// The tiles' layout: tmm0 to tmm3 the sums and tmm4 and tmm5 the
/// activations, of `tokens` rows; tmm6 and tmm7 the weights, of 16.
void configureTiles(int tokens)
{
    const auto t = uint8_t(tokens);
    core::tiles::configure({t, t, t, t, t, t, 16, 16});
}

/// Nibbles to bytes: chunk c of a group gives the second operand's rows 2c
/// (columns k..k+3 of every row) and 2c + 1 (columns k+4..k+7).
LLM_AMX void expandBlocks(const uint8_t* w, int64_t chunks, int8_t* out)
{
    const __m512i mask = _mm512_set1_epi8(0x0f);
    for (int64_t c = 0; c < chunks; ++c, w += 64, out += 128) {
        const __m512i packed = _mm512_loadu_si512(w);
        _mm512_store_si512(out, _mm512_and_si512(packed, mask));
        _mm512_store_si512(out + 64, _mm512_and_si512(_mm512_srli_epi16(packed, 4), mask));
    }
}

/// c += a * b in 32-bit sums of signed bytes, by register number.
template <int C, int A, int B>
inline void tileProduct()
{
    asm volatile("tdpbssd %%tmm%c2, %%tmm%c1, %%tmm%c0" : : "i"(C), "i"(A), "i"(B));
}

/// The sums of one group into `sums`: `tiles` products into tile C (A the
/// activations, B the weights).
template <int C, int A, int B>
inline void groupProducts(const int8_t* a, int64_t lda, const int8_t* expanded, int tiles, int32_t* sums)
{
    core::tiles::zero<C>();
    for (int j = 0; j < tiles; ++j) {
        core::tiles::load<A>(a + j * kTileBytes, lda);
        core::tiles::load<B>(expanded + j * kExpandedTile, kTileBytes);
        tileProduct<C, A, B>();
    }
    core::tiles::store<C>(sums, kTileBytes);
}

/// Adds one group's scaled sums to the TT tokens' rows, as finishGroup does.
template <ScaleType S, int TT>
LLM_AMX inline void scaleTileSums(const BlockJob& job, int64_t g, const int32_t (*sums)[16], __m512* acc)
{
    #pragma GCC unroll 16
    for (int t = 0; t < TT; ++t)
        finishGroup<S>(job, g, t, _mm512_load_si512(sums[t]), acc[t]);
}

/// One group's sums of a tile pair for one block into its 32 tokens' rows:
/// the tile of sums [half][block] holds that half's tokens.
template <ScaleType S>
LLM_AMX inline void scalePairSums(const BlockJob& job, int64_t g, const int32_t (*sums)[kTokenTile][16], int block,
                                  float (*acc)[16])
{
    const __m512 scale = load16<S>(job.scales, g * kRows);
    const __m512 bias = load16<S>(job.biases, g * kRows);
    for (int half = 0; half < 2; ++half) {
        const int32_t (*tile)[16] = sums[half * 2 + block];
        #pragma GCC unroll 16
        for (int t = 0; t < kTokenTile; ++t) {
            const int token = half * kTokenTile + t;
            const __m512 sd = _mm512_mul_ps(scale, _mm512_set1_ps(job.d[token * job.ldg + g]));
            __m512 sum = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_load_si512(tile[t])), sd, _mm512_load_ps(acc[token]));
            sum = _mm512_fmadd_ps(bias, _mm512_set1_ps(job.xs[token * job.ldg + g]), sum);
            _mm512_store_ps(acc[token], sum);
        }
    }
}

/// One block against TT tokens from their groups' integer sums.
template <ScaleType S, int TT>
LLM_AMX void tileBlock(const BlockJob& job, const int8_t* expanded)
{
    const int tiles = job.chunksPerGroup / kTileChunks;
    const int64_t groupBytes = int64_t(tiles) * kExpandedTile;
    __m512 acc[TT];
    #pragma GCC unroll 16
    for (int t = 0; t < TT; ++t)
        acc[t] = _mm512_setzero_ps();
    alignas(64) int32_t sums[2][TT][16];
    for (int64_t g = 0; g < job.groups; ++g) {
        const int8_t* a = job.a + g * job.chunksPerGroup * 8;
        // Two sets of tiles in turn, so that one group's products run while
        // the one before is scaled.
        if (g % 2 == 0)
            groupProducts<0, 4, 6>(a, job.lda, expanded + g * groupBytes, tiles, &sums[0][0][0]);
        else
            groupProducts<1, 5, 7>(a, job.lda, expanded + g * groupBytes, tiles, &sums[1][0][0]);
        if (g > 0)
            scaleTileSums<S, TT>(job, g - 1, sums[(g - 1) % 2], acc);
    }
    scaleTileSums<S, TT>(job, job.groups - 1, sums[(job.groups - 1) % 2], acc);
    #pragma GCC unroll 16
    for (int t = 0; t < TT; ++t)
        storeRows(job, t, acc[t]);
}

/// One or two blocks against 32 tokens: each activation tile serves both
/// blocks and each weight tile both halves of the tokens, so a product loads
/// half the bytes it loads alone. The sums of the tiles wait in memory one
/// group behind while the next group's run; the rows' sums are kept in memory
/// too. Tiles: tmm0 + block the first half's sums, tmm2 + block the second's.
template <ScaleType S, int Blocks>
LLM_AMX void tilePair(const BlockJob* jobs, const int8_t* const* expanded)
{
    const BlockJob& first = jobs[0];
    const int tiles = first.chunksPerGroup / kTileChunks;
    const int64_t groupBytes = int64_t(tiles) * kExpandedTile;
    alignas(64) int32_t sums[2][4][kTokenTile][16];
    alignas(64) float acc[Blocks][2 * kTokenTile][16] = {}; // [block][token][row]
    auto products = [&](int64_t g, int32_t (*out)[kTokenTile][16]) {
        core::tiles::zero<0>();
        core::tiles::zero<2>();
        if constexpr (Blocks == 2) {
            core::tiles::zero<1>();
            core::tiles::zero<3>();
        }
        for (int j = 0; j < tiles; ++j) {
            const int64_t column = (g * tiles + j) * kTileBytes;
            const int64_t weights = g * groupBytes + j * kExpandedTile;
            core::tiles::load<4>(first.a + column, first.lda);
            core::tiles::load<5>(first.a + kTokenTile * first.lda + column, first.lda);
            core::tiles::load<6>(expanded[0] + weights, kTileBytes);
            tileProduct<0, 4, 6>();
            tileProduct<2, 5, 6>();
            if constexpr (Blocks == 2) {
                core::tiles::load<7>(expanded[1] + weights, kTileBytes);
                tileProduct<1, 4, 7>();
                tileProduct<3, 5, 7>();
            }
        }
        core::tiles::store<0>(out[0], kTileBytes);
        core::tiles::store<2>(out[2], kTileBytes);
        if constexpr (Blocks == 2) {
            core::tiles::store<1>(out[1], kTileBytes);
            core::tiles::store<3>(out[3], kTileBytes);
        }
    };
    for (int64_t g = 0; g <= first.groups; ++g) {
        if (g + 2 < first.groups) {
            // The activations' rows lie a row of the matrix apart, too far
            // apart for the hardware to fetch ahead: two groups ahead, then.
            const int8_t* next = first.a + (g + 2) * tiles * kTileBytes;
            for (int t = 0; t < 2 * kTokenTile; ++t)
                for (int j = 0; j < tiles; ++j)
                    _mm_prefetch(reinterpret_cast<const char*>(next + t * first.lda + j * kTileBytes), _MM_HINT_T0);
        }
        if (g < first.groups)
            products(g, sums[g % 2]);
        if (g == 0)
            continue;
        const int64_t done = g - 1;
        for (int block = 0; block < Blocks; ++block)
            scalePairSums<S>(jobs[block], done, sums[done % 2], block, acc[block]);
    }
    for (int block = 0; block < Blocks; ++block)
        for (int t = 0; t < 2 * kTokenTile; ++t)
            storeRows(jobs[block], t, _mm512_load_ps(acc[block][t]));
}

/// Token tiles of 16, and of 8, 4, 2 and 1 for the rest, each its own
/// configuration of the tiles' rows.
template <ScaleType S>
LLM_AMX void tileTokens(const BlockJob& job, int tokens, const int8_t* expanded, int& configured)
{
    for (int t0 = 0; t0 < tokens;) {
        int tt = kTokenTile;
        while (tt > tokens - t0)
            tt /= 2;
        if (tt != configured) {
            configureTiles(tt);
            configured = tt;
        }
        BlockJob part = job;
        part.a += t0 * job.lda;
        part.d += t0 * job.ldg;
        part.xs += t0 * job.ldg;
        part.y += t0 * job.ldy;
        switch (tt) {
        case 16: tileBlock<S, 16>(part, expanded); break;
        case 8: tileBlock<S, 8>(part, expanded); break;
        case 4: tileBlock<S, 4>(part, expanded); break;
        case 2: tileBlock<S, 2>(part, expanded); break;
        default: tileBlock<S, 1>(part, expanded); break;
        }
        t0 += tt;
    }
}

// ---- activation quantisation ------------------------------------------------
// One token's products wait for their input to be quantised on one thread, so
// the AVX2 form matters; both forms give the same values (the vector rounding
// is the same round-to-nearest-even as lrint).

float largestMagnitude(const float* v, int n)
{
    float amax = 0.0f;
    for (int i = 0; i < n; ++i)
        amax = std::max(amax, std::fabs(v[i]));
    return amax;
}

int32_t roundGroup(const float* v, int n, float inverse, int8_t* q)
{
    int32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const auto value = int32_t(std::lrint(v[i] * inverse));
        q[i] = int8_t(std::clamp(value, -127, 127));
        sum += q[i];
    }
    return sum;
}

LLM_AVX2 float largestMagnitudeAvx2(const float* v, int n)
{
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 amax = _mm256_setzero_ps();
    for (int i = 0; i < n; i += 8)
        amax = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(v + i), magnitude), amax); // a NaN keeps amax, as std::max
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, amax);
    return *std::max_element(lanes, lanes + 8);
}

LLM_AVX2 int32_t roundGroupAvx2(const float* v, int n, float inverse, int8_t* q)
{
    const __m256 scale = _mm256_set1_ps(inverse);
    const __m256i lowest = _mm256_set1_epi32(-127), highest = _mm256_set1_epi32(127);
    __m256i sum = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 8) {
        __m256i value = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(v + i), scale));
        value = _mm256_min_epi32(_mm256_max_epi32(value, lowest), highest);
        sum = _mm256_add_epi32(sum, value);
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q + i), _mm_packs_epi16(words, words));
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    return std::accumulate(lanes, lanes + 8, 0);
}

// ---- dispatch -------------------------------------------------------------

void runBlock(const BlockJob& job, int tokens, ScaleType type, Level level)
{
    switch (level) {
    case Level::Amx: // products the tiles do not take
    case Level::Avx512:
        if (type == ScaleType::F16)
            return blockAvx512Tokens<ScaleType::F16>(job, tokens);
        if (type == ScaleType::BF16)
            return blockAvx512Tokens<ScaleType::BF16>(job, tokens);
        return blockAvx512Tokens<ScaleType::F32>(job, tokens);
    case Level::Avx2:
        if (type == ScaleType::F16)
            return blockAvx2<ScaleType::F16>(job, tokens);
        if (type == ScaleType::BF16)
            return blockAvx2<ScaleType::BF16>(job, tokens);
        return blockAvx2<ScaleType::F32>(job, tokens);
    case Level::Portable:
        return blockPortable(job, tokens, type);
    }
}

BlockJob jobFor(const QuantizedMatrix& w, int64_t block, const QuantizedRows& a, int64_t t0, float* y, int64_t ldy)
{
    const int64_t groups = w.groups();
    BlockJob job{};
    job.weights = w.blockWeights(block);
    job.scales = w.blockScales(block);
    job.biases = w.blockBiases(block);
    job.groups = groups;
    job.chunksPerGroup = w.groupSize() / QuantizedMatrix::kChunkColumns;
    job.a = a.values.data() + t0 * a.cols;
    job.lda = a.cols;
    job.d = a.scales.data() + t0 * groups;
    job.xs = a.sums.data() + t0 * groups;
    job.ldg = groups;
    job.y = y + t0 * ldy + block * kRows;
    job.ldy = ldy;
    job.rowsHere = int(std::min<int64_t>(kRows, w.rows() - block * kRows));
    return job;
}

/// A single token on AVX-512: all the blocks in one pass.
void oneTokenBlocksAvx512(const QuantizedMatrix& w, int64_t firstBlock, int64_t blockCount, const QuantizedRows& a,
                          float* y)
{
    const BlockJob job = jobFor(w, firstBlock, a, 0, y, 0);
    const int lastRows = int(std::min<int64_t>(kRows, w.rows() - (firstBlock + blockCount - 1) * kRows));
    switch (w.scaleType()) {
    case ScaleType::F16: return blocksAvx512One<ScaleType::F16>(job, blockCount, lastRows);
    case ScaleType::BF16: return blocksAvx512One<ScaleType::BF16>(job, blockCount, lastRows);
    case ScaleType::F32: return blocksAvx512One<ScaleType::F32>(job, blockCount, lastRows);
    }
}

/// Whether the tile form takes a product: more than one token, and groups
/// of whole tiles (a single token has no 16 tokens to fill a tile with).
bool tilesTake(const QuantizedMatrix& w, const QuantizedRows& a)
{
    return a.rows > 1 && w.groupSize() % kTileBytes == 0;
}

/// The calling thread's expanded weights, kept between calls.
int8_t* expansionBuffer(size_t bytes)
{
    thread_local core::AlignedMemory buffer;
    if (buffer.size() < bytes)
        buffer = core::AlignedMemory(bytes);
    return buffer.as<int8_t>();
}

/// A prompt's product on the tiles: the call's blocks expanded to bytes once
/// (they lie one after another), then taken 64 tokens at a time as the other
/// forms take them, so the tokens' activations stay in the core's caches.
template <ScaleType S>
LLM_AMX void multiplyTiles(const QuantizedMatrix& w, int64_t firstBlock, int64_t blockCount, const QuantizedRows& a,
                           float* y, int64_t ldy)
{
    const int64_t blockBytes = w.cols() * 16;
    int8_t* expanded = expansionBuffer(size_t(blockCount * blockBytes));
    expandBlocks(w.blockWeights(firstBlock), blockCount * w.cols() / 8, expanded);
    int configured = 0;
    for (int64_t t0 = 0; t0 < a.rows; t0 += kTokenChunk) {
        const int tokens = int(std::min(kTokenChunk, a.rows - t0));
        const int paired = tokens / (2 * kTokenTile) * (2 * kTokenTile);
        if (paired > 0) {
            if (configured != kTokenTile)
                configureTiles(configured = kTokenTile);
            for (int64_t b = 0; b < blockCount; b += 2)
                for (int t = 0; t < paired; t += 2 * kTokenTile) {
                    const int64_t second = std::min(b + 1, blockCount - 1);
                    const BlockJob jobs[2] = {jobFor(w, firstBlock + b, a, t0 + t, y, ldy),
                                              jobFor(w, firstBlock + second, a, t0 + t, y, ldy)};
                    const int8_t* weights[2] = {expanded + b * blockBytes, expanded + second * blockBytes};
                    if (second > b)
                        tilePair<S, 2>(jobs, weights);
                    else
                        tilePair<S, 1>(jobs, weights);
                }
        }
        // The tokens past the pairs of tiles, in tiles of their own.
        if (paired < tokens)
            for (int64_t b = 0; b < blockCount; ++b)
                tileTokens<S>(jobFor(w, firstBlock + b, a, t0 + paired, y, ldy), tokens - paired,
                              expanded + b * blockBytes, configured);
    }
    // Hands the tiles' state back, so the idle threads carry none of it.
    core::tiles::release();
}

} // namespace

void resize(QuantizedRows& rows, int64_t count, int64_t cols, int groupSize)
{
    rows.rows = count;
    rows.cols = cols;
    rows.groupSize = groupSize;
    rows.values.resize(size_t(count * cols));
    rows.scales.resize(size_t(count * (cols / groupSize)));
    rows.sums.resize(rows.scales.size());
}

void quantizeGroups(const float* x, int64_t row, int64_t firstGroup, int64_t groupCount, QuantizedRows& out)
{
    const int64_t groups = out.groups();
    const bool vector = currentLevel() >= Level::Avx2 && out.groupSize % 8 == 0;
    for (int64_t g = firstGroup; g < firstGroup + groupCount; ++g) {
        const float* v = x + row * out.cols + g * out.groupSize;
        int8_t* q = out.values.data() + row * out.cols + g * out.groupSize;
        const float amax = vector ? largestMagnitudeAvx2(v, out.groupSize) : largestMagnitude(v, out.groupSize);
        const float d = amax / 127.0f;
        const float inverse = d > 0.0f ? 1.0f / d : 0.0f;
        const int32_t sum = vector ? roundGroupAvx2(v, out.groupSize, inverse, q) : roundGroup(v, out.groupSize, inverse, q);
        out.scales[size_t(row * groups + g)] = d;
        out.sums[size_t(row * groups + g)] = d * float(sum);
    }
}

void quantizeRows(const float* x, int64_t first, int64_t count, QuantizedRows& out)
{
    for (int64_t row = first; row < first + count; ++row)
        quantizeGroups(x, row, 0, out.groups(), out);
}

void multiply(const QuantizedMatrix& w, int64_t firstBlock, int64_t blockCount, const QuantizedRows& a, float* y,
              int64_t ldy)
{
    const Level level = currentLevel();
    if (blockCount <= 0)
        return;
    if (level >= Level::Amx && tilesTake(w, a)) {
        switch (w.scaleType()) {
        case ScaleType::F16: return multiplyTiles<ScaleType::F16>(w, firstBlock, blockCount, a, y, ldy);
        case ScaleType::BF16: return multiplyTiles<ScaleType::BF16>(w, firstBlock, blockCount, a, y, ldy);
        case ScaleType::F32: return multiplyTiles<ScaleType::F32>(w, firstBlock, blockCount, a, y, ldy);
        }
    }
    if (a.rows == 1 && level >= Level::Avx512)
        return oneTokenBlocksAvx512(w, firstBlock, blockCount, a, y);
    for (int64_t t0 = 0; t0 < a.rows; t0 += kTokenChunk) {
        const int tokens = int(std::min(kTokenChunk, a.rows - t0));
        for (int64_t block = firstBlock; block < firstBlock + blockCount; ++block)
            runBlock(jobFor(w, block, a, t0, y, ldy), tokens, w.scaleType(), level);
    }
}

} // namespace llm::kernels
