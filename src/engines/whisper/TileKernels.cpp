#include "engines/whisper/TileKernels.h"

#include "engines/core/AlignedMemory.h"
#include "engines/core/CpuLevel.h"
#include "engines/core/TileConfig.h"
#include "engines/core/TileInstructions.h"
#include "engines/whisper/RowKernels.h"

#include <algorithm>
#include <vector>

#include <immintrin.h>

#define WHISPER_TILES __attribute__((target("avx512f,avx512bw,avx512vl,avx512bf16,avx2,fma,f16c")))


namespace whisper::kernels {

namespace {

/// c += a * b in float sums of bfloat16 pairs, by register number
/// (tdpbf16ps takes its operands in the reverse order).
template <int C, int A, int B>
inline void tileDot()
{
    asm volatile("tdpbf16ps %%tmm%c2, %%tmm%c1, %%tmm%c0" : : "i"(C), "i"(A), "i"(B));
}

constexpr int64_t kStep = 32;          // inputs per tile multiply (16 pairs)
constexpr int64_t kTileRows = 16;
constexpr int64_t kBlockRows = 2 * kTileRows; // rows of a 2 x 2 block of sums
constexpr int64_t kBlockFeatures = 2 * kTileBlockFeatures;
constexpr int64_t kTileWords = kTileRows * 16; // 32-bit words (bfloat16 pairs) per 1 KB tile
// Rows and inputs whose two parts are converted at once: 256 x 1024 inputs
// (1 MB) stay in L2 while every block of features meets them.
constexpr int64_t kRowChunk = 256;
constexpr int64_t kMaxInputChunk = 1024;

constexpr int64_t roundUp(int64_t n, int64_t to)
{
    return (n + to - 1) / to * to;
}

/// Eight tiles of 16 rows of 64 bytes: four blocks of sums, two of inputs, two of weights.
void loadTileConfig()
{
    constexpr auto rows = uint8_t(kTileRows);
    core::tiles::configure({rows, rows, rows, rows, rows, rows, rows, rows});
}

/// hi[k] + lo[k] = x[k] in bfloat16 parts for k < n, zero up to `padded`.
WHISPER_TILES void split(const float* x, int64_t n, int64_t padded, uint16_t* hi, uint16_t* lo)
{
    for (int64_t k = 0; k < padded; k += 16) {
        const int64_t valid = std::clamp<int64_t>(n - k, 0, 16);
        const __mmask16 mask = __mmask16(valid == 16 ? 0xffff : (1u << valid) - 1);
        const __m512 v = _mm512_maskz_loadu_ps(mask, x + k);
        const __m256i high = (__m256i)_mm512_cvtneps_pbh(v);
        const __m512 highFloats = _mm512_castsi512_ps(_mm512_maskz_slli_epi32(0xffff, _mm512_maskz_cvtepu16_epi32(0xffff, high), 16));
        const __m256i low = (__m256i)_mm512_cvtneps_pbh(_mm512_sub_ps(v, highFloats));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi + k), high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo + k), low);
    }
}

/// The inputs' parts for one chunk of rows and inputs, each row `depth` apart.
struct InputParts
{
    uint16_t* hi;
    uint16_t* lo;
    int64_t depth;
};

InputParts inputParts(const float* x, int64_t ldx, int64_t rows, int64_t paddedRows, int64_t inputs, int64_t depth)
{
    thread_local core::AlignedMemory memory;
    const size_t bytes = size_t(2 * paddedRows * depth) * sizeof(uint16_t);
    if (memory.size() < bytes)
        memory = core::AlignedMemory(bytes);
    InputParts parts{memory.as<uint16_t>(), memory.as<uint16_t>() + paddedRows * depth, depth};
    for (int64_t r = 0; r < paddedRows; ++r)
        split(x + r * ldx, r < rows ? inputs : 0, depth, parts.hi + r * depth, parts.lo + r * depth);
    return parts;
}

/// Where a 2 x 2 block of sums goes in y, and how.
struct BlockTarget
{
    float* y;
    int64_t ldy;
    int64_t rows;     // valid rows from the block's first
    int64_t features; // valid features from the block's first
    const float* bias; // added at the last chunk; null otherwise
    float scale;       // multiplies the sums at the last chunk; 1 otherwise
};

__mmask16 laneMask(int64_t valid)
{
    valid = std::clamp<int64_t>(valid, 0, 16);
    return __mmask16(valid == 16 ? 0xffff : (1u << valid) - 1);
}

/// The block's sums (32 x 32 floats in `sums`) into y, with the bias and the scale.
WHISPER_TILES void writeBlock(const float* sums, const BlockTarget& t)
{
    const int64_t rows = std::min(t.rows, kBlockRows);
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t half = 0; half < 2; ++half) {
            const __mmask16 mask = laneMask(t.features - half * 16);
            if (!mask)
                continue;
            __m512 v = _mm512_load_ps(sums + r * kBlockFeatures + half * 16);
            if (t.bias)
                v = _mm512_add_ps(v, _mm512_maskz_loadu_ps(mask, t.bias + half * 16));
            if (t.scale != 1.0f)
                v = _mm512_mul_ps(v, _mm512_set1_ps(t.scale));
            _mm512_mask_storeu_ps(t.y + r * t.ldy + half * 16, mask, v);
        }
    }
}

/// What y holds of the block (the sums of earlier chunks) into `sums`.
WHISPER_TILES void readBlock(float* sums, const BlockTarget& t)
{
    for (int64_t r = 0; r < kBlockRows; ++r) {
        for (int64_t half = 0; half < 2; ++half) {
            const __mmask16 mask = r < t.rows ? laneMask(t.features - half * 16) : __mmask16(0);
            _mm512_store_ps(sums + r * kBlockFeatures + half * 16,
                            _mm512_maskz_loadu_ps(mask, t.y + r * t.ldy + half * 16));
        }
    }
}

/// One 2 x 2 block of tiles of sums over `steps` steps of inputs: rows from
/// `a` (both parts), features from the weight blocks `b0` and `b1` (each
/// step's two tiles, high part first).
WHISPER_TILES void block(const InputParts& a, int64_t row, const uint32_t* b0, const uint32_t* b1, int64_t steps,
                         bool first, const BlockTarget& target)
{
    alignas(64) float sums[kBlockRows * kBlockFeatures];
    constexpr int64_t kSumStride = kBlockFeatures * sizeof(float);
    if (first) {
        core::tiles::zero<0>();
        core::tiles::zero<1>();
        core::tiles::zero<2>();
        core::tiles::zero<3>();
    } else {
        readBlock(sums, target);
        core::tiles::load<0>(sums, kSumStride);
        core::tiles::load<1>(sums + 16, kSumStride);
        core::tiles::load<2>(sums + 16 * kBlockFeatures, kSumStride);
        core::tiles::load<3>(sums + 16 * kBlockFeatures + 16, kSumStride);
    }
    const int64_t aStride = a.depth * int64_t(sizeof(uint16_t));
    const uint16_t* hi0 = a.hi + row * a.depth;
    const uint16_t* lo0 = a.lo + row * a.depth;
    const uint16_t* hi1 = hi0 + kTileRows * a.depth;
    const uint16_t* lo1 = lo0 + kTileRows * a.depth;
    for (int64_t s = 0; s < steps; ++s) {
        const int64_t k = s * kStep;
        const uint32_t* w0 = b0 + 2 * s * kTileWords;
        const uint32_t* w1 = b1 + 2 * s * kTileWords;
        core::tiles::load<4>(lo0 + k, aStride);
        core::tiles::load<5>(lo1 + k, aStride);
        core::tiles::load<6>(w0, 64);
        core::tiles::load<7>(w1, 64);
        tileDot<0, 4, 6>();
        tileDot<1, 4, 7>();
        tileDot<2, 5, 6>();
        tileDot<3, 5, 7>();
        core::tiles::load<4>(hi0 + k, aStride);
        core::tiles::load<5>(hi1 + k, aStride);
        tileDot<0, 4, 6>();
        tileDot<1, 4, 7>();
        tileDot<2, 5, 6>();
        tileDot<3, 5, 7>();
        core::tiles::load<6>(w0 + kTileWords, 64);
        core::tiles::load<7>(w1 + kTileWords, 64);
        tileDot<0, 4, 6>();
        tileDot<1, 4, 7>();
        tileDot<2, 5, 6>();
        tileDot<3, 5, 7>();
    }
    core::tiles::store<0>(sums, kSumStride);
    core::tiles::store<1>(sums + 16, kSumStride);
    core::tiles::store<2>(sums + 16 * kBlockFeatures, kSumStride);
    core::tiles::store<3>(sums + 16 * kBlockFeatures + 16, kSumStride);
    writeBlock(sums, target);
}

/// Words of bfloat16 pairs: word j holds even[j] below odd[j].
WHISPER_TILES __m512i pairs(const uint16_t* even, const uint16_t* odd)
{
    const __m512i first = _mm512_maskz_cvtepu16_epi32(0xffff, _mm256_load_si256(reinterpret_cast<const __m256i*>(even)));
    const __m512i second = _mm512_maskz_cvtepu16_epi32(0xffff, _mm256_load_si256(reinterpret_cast<const __m256i*>(odd)));
    return _mm512_or_si512(first, _mm512_maskz_slli_epi32(0xffff, second, 16));
}

} // namespace

bool tileProductRuns()
{
    return core::runs(core::CpuLevel::Amx);
}

int64_t tileBlocks(int64_t features)
{
    return roundUp(features, kBlockFeatures) / kTileBlockFeatures;
}

int64_t tileFloats(int64_t features, int64_t inputs)
{
    return tileBlocks(features) * kTileBlockFeatures * roundUp(inputs, kStep);
}

void packTiles(TensorType type, const uint8_t* rows, size_t rowStride, int64_t features, int64_t inputs,
               int64_t firstBlock, int64_t endBlock, float* tiles)
{
    const int64_t depth = roundUp(inputs, kStep);
    const int64_t steps = depth / kStep;
    thread_local std::vector<float> row;
    thread_local std::vector<uint16_t> hi, lo;
    row.resize(size_t(depth));
    hi.resize(size_t(depth));
    lo.resize(size_t(depth));
    auto* words = reinterpret_cast<uint32_t*>(tiles);
    for (int64_t b = firstBlock; b < endBlock; ++b) {
        uint32_t* blockWords = words + b * steps * 2 * kTileWords;
        for (int64_t lane = 0; lane < kTileBlockFeatures; ++lane) {
            const int64_t feature = b * kTileBlockFeatures + lane;
            const bool stored = feature < features;
            if (stored)
                expandRow(type, rows + size_t(feature) * rowStride, row.data(), inputs);
            split(row.data(), stored ? inputs : 0, depth, hi.data(), lo.data());
            const auto* hiPairs = reinterpret_cast<const uint32_t*>(hi.data());
            const auto* loPairs = reinterpret_cast<const uint32_t*>(lo.data());
            // Pair p of inputs is row p % 16 of step p / 16's tile, word `lane`.
            for (int64_t p = 0; p < depth / 2; ++p) {
                uint32_t* tile = blockWords + (p / 16) * 2 * kTileWords + (p % 16) * 16 + lane;
                tile[0] = hiPairs[p];
                tile[kTileWords] = loPairs[p];
            }
        }
    }
}

Tiles tileSlice(const Tiles& w, int64_t first, int64_t end)
{
    return Tiles{w.data + first * roundUp(w.inputs, kStep), end - first, w.inputs};
}

WHISPER_TILES void packTilesFromColumns(const float* data, int64_t ld, int64_t features, int64_t inputs,
                                        int64_t firstBlock, int64_t endBlock, float* tiles)
{
    const int64_t steps = roundUp(inputs, kStep) / kStep;
    auto* words = reinterpret_cast<uint32_t*>(tiles);
    alignas(32) uint16_t hi[2][16], lo[2][16];
    for (int64_t b = firstBlock; b < endBlock; ++b) {
        uint32_t* blockWords = words + b * steps * 2 * kTileWords;
        const int64_t f0 = b * kTileBlockFeatures;
        const int64_t valid = std::clamp<int64_t>(features - f0, 0, kTileBlockFeatures);
        for (int64_t p = 0; p < steps * kStep / 2; ++p) {
            for (int64_t half = 0; half < 2; ++half) {
                const int64_t k = 2 * p + half;
                split(data + k * ld + f0, k < inputs ? valid : 0, 16, hi[half], lo[half]);
            }
            // Tile row p % 16 of step p / 16: word j holds inputs 2p and 2p + 1 of feature j.
            uint32_t* row = blockWords + (p / 16) * 2 * kTileWords + (p % 16) * 16;
            _mm512_storeu_si512(row, pairs(hi[0], hi[1]));
            _mm512_storeu_si512(row + kTileWords, pairs(lo[0], lo[1]));
        }
    }
}

void tileProduct(const float* x, int64_t ldx, int64_t rows, const Tiles& w, const float* bias, float* y, int64_t ldy,
                 float scale)
{
    const int64_t depth = roundUp(w.inputs, kStep);
    const int64_t steps = depth / kStep;
    const int64_t chunks = (depth + kMaxInputChunk - 1) / kMaxInputChunk;
    const int64_t chunkSteps = (steps + chunks - 1) / chunks;
    const int64_t blockPairs = tileBlocks(w.features) / 2;
    const auto* words = reinterpret_cast<const uint32_t*>(w.data);
    loadTileConfig();
    for (int64_t r0 = 0; r0 < rows; r0 += kRowChunk) {
        const int64_t chunkRows = std::min(kRowChunk, rows - r0);
        const int64_t paddedRows = roundUp(chunkRows, kBlockRows);
        for (int64_t s0 = 0; s0 < steps; s0 += chunkSteps) {
            const int64_t n = std::min(chunkSteps, steps - s0);
            const int64_t k0 = s0 * kStep;
            const InputParts a = inputParts(x + r0 * ldx + k0, ldx, chunkRows, paddedRows,
                                            std::min(w.inputs - k0, n * kStep), n * kStep);
            const bool last = s0 + n == steps;
            for (int64_t pair = 0; pair < blockPairs; ++pair) {
                const int64_t f0 = pair * kBlockFeatures;
                const uint32_t* b0 = words + ((2 * pair) * steps + s0) * 2 * kTileWords;
                const uint32_t* b1 = words + ((2 * pair + 1) * steps + s0) * 2 * kTileWords;
                for (int64_t row = 0; row < paddedRows; row += kBlockRows) {
                    const BlockTarget target{y + (r0 + row) * ldy + f0, ldy, chunkRows - row, w.features - f0,
                                             last && bias ? bias + f0 : nullptr, last ? scale : 1.0f};
                    block(a, row, b0, b1, n, s0 == 0, target);
                }
            }
        }
    }
    core::tiles::release();
}

} // namespace whisper::kernels
