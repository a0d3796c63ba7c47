/*
 * Computes dot products, scaled additions, half-float conversions and exp or GELU passes over
 * float arrays and stored weight rows, each as a plain loop and as an AVX2 loop. The public
 * functions at the end hand both forms to form(), which chooses by CPU level on each call. A
 * stored-row product goes from dotRow through dotRows to a switch on the element type, then to a
 * kernel built for that type and for one to four input rows. No state is kept between calls, so
 * only the caller's buffers are touched.
 */
#include "engines/whisper/RowKernels.h"

#include "engines/core/Avx2Math.h"
#include "engines/core/CpuLevel.h"
#include "engines/core/HalfFloat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

// Turns on the AVX2, FMA and F16C instructions for a single function rather than the whole file,
// so the rest can still run on a processor without them. A function marked this way may only be
// reached after form() has checked the CPU level.
#define WHISPER_AVX2 __attribute__((target("avx2,fma,f16c")))

namespace whisper::kernels {

namespace {

// ---- portable forms ----------------------------------------------------------

float dotPortable(const float* a, const float* b, int64_t n)
{
    float sum = 0.0f;
    for (int64_t i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

// Works through a small stack buffer instead of expanding the whole row. F32 needs no conversion,
// but is copied out value by value because the row may start at any byte offset.
float dotRowPortable(TensorType type, const uint8_t* row, const float* x, int64_t n)
{
    if (type == TensorType::F32) {
        float sum = 0.0f;
        for (int64_t i = 0; i < n; ++i) {
            float w;
            std::memcpy(&w, row + 4 * i, 4);
            sum += w * x[i];
        }
        return sum;
    }
    // The step must fit the buffer of 64 and end on a block boundary: one block of 32 for the q
    // types, 64 values for F16. An F16 row of 70 values takes one full step and then a tail of 6.
    const int64_t step = type == TensorType::F16 ? 64 : 32;
    const size_t stepBytes = rowBytes(type, step);
    float buffer[64];
    float sum = 0.0f;
    int64_t i = 0;
    for (; i + step <= n; i += step) {
        dequantizeRow(type, row + size_t(i / step) * stepBytes, buffer, step);
        sum += dotPortable(buffer, x + i, step);
    }
    if (i < n) { // only f16 rows can have a tail
        dequantizeRow(type, row + size_t(i / step) * stepBytes, buffer, n - i);
        sum += dotPortable(buffer, x + i, n - i);
    }
    return sum;
}

float dotHalfPortable(const uint16_t* a, const float* x, int64_t n)
{
    float sum = 0.0f;
    for (int64_t i = 0; i < n; ++i)
        sum += core::halfToFloat(a[i]) * x[i];
    return sum;
}

void addScaledHalfPortable(const uint16_t* v, float scale, float* y, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        y[i] += scale * core::halfToFloat(v[i]);
}

void toHalfPortable(const float* x, uint16_t* out, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        out[i] = core::floatToHalf(x[i]);
}

void addScaledPortable(const float* v, float scale, float* y, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        y[i] += scale * v[i];
}

// Needs n > 0: for an empty range max_element returns the end, which must not be read.
float maxOfPortable(const float* x, int64_t n)
{
    return *std::max_element(x, x + n);
}

void scalePortable(float* x, float scale, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        x[i] *= scale;
}

// Sums in double, so many small terms are not lost beside a large one. The shift is still
// subtracted in float, as in the vector form.
float sumExpShiftedPortable(const float* x, float shift, int64_t n)
{
    double total = 0.0;
    for (int64_t i = 0; i < n; ++i)
        total += std::exp(double(x[i] - shift));
    return float(total);
}

float expShiftedPortable(float* x, float shift, int64_t n)
{
    float total = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        x[i] = std::exp(x[i] - shift);
        total += x[i];
    }
    return total;
}

// The constant is 1 / sqrt 2. This form also finishes the last few elements for geluErfAvx2.
void geluErfPortable(float* x, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
}

// ---- AVX2 forms ----------------------------------------------------------------
// Stored rows are read as bytes: the model file places its tensors at any
// offset, and the engine uses them where the file's mapping has them.

float floatAt(const uint8_t* bytes, int64_t i)
{
    float v;
    std::memcpy(&v, bytes + 4 * i, 4);
    return v;
}

float halfAt(const uint8_t* bytes, int64_t i)
{
    uint16_t v;
    std::memcpy(&v, bytes + 2 * i, 2);
    return core::halfToFloat(v);
}

WHISPER_AVX2 __m256 loadFloats(const uint8_t* bytes, int64_t i)
{
    return _mm256_loadu_ps(reinterpret_cast<const float*>(bytes + 4 * i));
}

// Reads 16 bytes, eight half floats, so the caller must have eight whole elements left at i.
WHISPER_AVX2 __m256 loadHalves(const uint8_t* bytes, int64_t i)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i)));
}

// Eight consecutive elements (first..first+7) of a 32-element block as int32
// lanes: the nibble (low half for elements 0-15, high half for 16-31) plus,
// for the five-bit types, the fifth bit taken from qh.
WHISPER_AVX2 __m256i nibbleLanes(const uint8_t* qs, int first)
{
    // Elements 16 apart share a byte, so first = 8 and first = 24 both load bytes 8 to 15 of qs
    // and differ only in the nibble they keep.
    uint64_t eight;
    std::memcpy(&eight, qs + (first % 16), 8);
    __m256i lanes = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(eight)));
    // The second half of the block sits in the high nibbles. A byte 0xA3 at position 0 gives 3 for
    // element 0 and, shifted down, 10 for element 16.
    if (first >= 16)
        lanes = _mm256_srli_epi32(lanes, 4);
    return _mm256_and_si256(lanes, _mm256_set1_epi32(0x0f));
}

// Bit i of qh belongs to element i. Lane j shifts bit first + j down to bit 0, masks it, and moves
// it up to the value 16, just above the nibble. With first = 8, lane 2 takes bit 10.
WHISPER_AVX2 __m256i fifthBitLanes(uint32_t qh, int first)
{
    const __m256i shifts = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i bits = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(qh)), shifts), _mm256_set1_epi32(1));
    return _mm256_slli_epi32(bits, 4);
}

// The header of one block of 32 weights, decoded once and shared by its four groups of eight. A
// weight is (integer - offset) * d + m, with m left at 0 for types that store no minimum. qs
// points into the row and owns nothing, so the row must outlive it.
struct BlockFields
{
    float d = 0.0f;
    float m = 0.0f;
    int offset = 0; // subtracted from each integer before scaling
    const uint8_t* qs = nullptr;
    uint32_t qh = 0;
    bool fiveBit = false;
};

// Each block opens with its half-float scale; what follows depends on the type. The fields are
// copied with memcpy because blocks need not be aligned.
BlockFields blockFields(TensorType type, const uint8_t* b)
{
    auto u16 = [](const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; };
    BlockFields f;
    f.d = core::halfToFloat(u16(b));
    switch (type) {
    case TensorType::Q4_0: f.offset = 8; f.qs = b + 2; break;
    case TensorType::Q4_1: f.m = core::halfToFloat(u16(b + 2)); f.qs = b + 4; break;
    case TensorType::Q5_0:
        f.offset = 16; std::memcpy(&f.qh, b + 2, 4); f.qs = b + 6; f.fiveBit = true; break;
    case TensorType::Q5_1:
        f.m = core::halfToFloat(u16(b + 2)); std::memcpy(&f.qh, b + 4, 4); f.qs = b + 8; f.fiveBit = true; break;
    // Q8_0 lands here with only d set: blockWeights reads its integers straight from the block, so
    // qs stays null and must not be used for it.
    default: break;
    }
    return f;
}

// The eight weights first..first+7 of a q-type block, as floats.
WHISPER_AVX2 __m256 blockWeights(TensorType type, const uint8_t* b, const BlockFields& f, int first)
{
    __m256i q;
    // Q8_0 integers are signed bytes right after the two-byte scale, so they are sign-extended and
    // need no offset.
    if (type == TensorType::Q8_0) {
        uint64_t eight;
        std::memcpy(&eight, b + 2 + first, 8);
        q = _mm256_cvtepi8_epi32(_mm_cvtsi64_si128(int64_t(eight)));
    } else {
        q = nibbleLanes(f.qs, first);
        if (f.fiveBit)
            q = _mm256_or_si256(q, fifthBitLanes(f.qh, first));
        // The offset moves the unsigned integers around zero. A Q4_0 nibble of 11 with d = 0.5
        // becomes (11 - 8) * 0.5 = 1.5; in Q5_0 the same nibble with its fifth bit set is 27,
        // giving (27 - 16) * 0.5 = 5.5.
        q = _mm256_sub_epi32(q, _mm256_set1_epi32(f.offset));
    }
    return _mm256_fmadd_ps(_mm256_cvtepi32_ps(q), _mm256_set1_ps(f.d), _mm256_set1_ps(f.m));
}

/// Dot products of one stored row of type T with R rows of x. Each eight
/// weights are expanded once for all R; every row sums in the order of
/// dotAvx2 (even and odd eights apart, then the tail), so a row's result does
/// not depend on the rows beside it.
template <int R>
WHISPER_AVX2 inline void accumulate(__m256* sums, __m256 w, const float* const* xs, int64_t i)
{
    for (int r = 0; r < R; ++r)
        sums[r] = _mm256_fmadd_ps(w, _mm256_loadu_ps(xs[r] + i), sums[r]);
}

template <TensorType T>
WHISPER_AVX2 inline __m256 loadPlain(const uint8_t* row, int64_t i)
{
    return T == TensorType::F32 ? loadFloats(row, i) : loadHalves(row, i);
}

// Bytes ahead of the stored row being read that are asked for: the mapped
// weights lie in 4 KB pages, at whose edges the processor's own prefetch
// stops, and a decoding step reads them once, from memory.
constexpr int64_t kPrefetchAhead = 4096;

// Near the end of a row the address can lie past the mapped data. That is allowed because a
// prefetch is only a hint and does not fault, whereas a real load there could.
WHISPER_AVX2 inline void prefetchAhead(const uint8_t* at)
{
    _mm_prefetch(reinterpret_cast<const char*>(at + kPrefetchAhead), _MM_HINT_T0);
}

// Keeps two running sums per input row, so a multiply-add need not wait for the one just before
// it. The order of additions is fixed by n and T alone; changing it for one R would break the
// promise that dotRows gives the results of dotRow.
template <TensorType T, int R>
WHISPER_AVX2 void dotRowsAvx2(const uint8_t* row, const float* const* xs, int64_t n, float* out)
{
    __m256 even[R], odd[R];
    for (int r = 0; r < R; ++r)
        even[r] = odd[r] = _mm256_setzero_ps();
    int64_t i = 0;
    if constexpr (T == TensorType::F32 || T == TensorType::F16) {
        constexpr int64_t elementBytes = T == TensorType::F32 ? 4 : 2;
        for (; i + 16 <= n; i += 16) {
            // One request per step reaches every 64-byte cache line, since 16 floats fill 64 bytes
            // and 16 halves 32.
            prefetchAhead(row + i * elementBytes);
            accumulate<R>(even, loadPlain<T>(row, i), xs, i);
            accumulate<R>(odd, loadPlain<T>(row, i + 8), xs, i + 8);
        }
        // A leftover group of eight joins the even sums, and the scalar loop takes the rest. For n
        // = 29 that is 16 elements in the loop above, 8 here and 5 at the end.
        if (i + 8 <= n) {
            accumulate<R>(even, loadPlain<T>(row, i), xs, i);
            i += 8;
        }
    } else {
        // Only whole blocks are read, so n must be a multiple of 32 for the q types: the scalar
        // tail below knows just floats and halves.
        const size_t blockSize = blockBytes(T);
        for (; i + 32 <= n; i += 32) {
            const uint8_t* b = row + size_t(i / 32) * blockSize;
            prefetchAhead(b);
            const BlockFields fields = blockFields(T, b);
            accumulate<R>(even, blockWeights(T, b, fields, 0), xs, i);
            accumulate<R>(odd, blockWeights(T, b, fields, 8), xs, i + 8);
            accumulate<R>(even, blockWeights(T, b, fields, 16), xs, i + 16);
            accumulate<R>(odd, blockWeights(T, b, fields, 24), xs, i + 24);
        }
    }
    for (int r = 0; r < R; ++r) {
        float sum = core::avx2::horizontalSum(_mm256_add_ps(even[r], odd[r]));
        for (int64_t j = i; j < n; ++j) // only f32 and f16 rows have a tail
            sum += (T == TensorType::F32 ? floatAt(row, j) : halfAt(row, j)) * xs[r][j];
        out[r] = sum;
    }
}

/// Up to four rows at once keep their sums in registers.
template <TensorType T>
void dotRowsOfType(const uint8_t* row, const float* const* xs, int count, int64_t n, float* out)
{
    // Four rows need eight sum registers of AVX2's sixteen, leaving room for the weights. With
    // count = 7 the stored row is walked twice, once for four rows and once for three. xs and out
    // move along, so the switch starts at the first row not yet done; a count of 0 writes nothing.
    for (; count >= 4; count -= 4, xs += 4, out += 4)
        dotRowsAvx2<T, 4>(row, xs, n, out);
    switch (count) {
    case 3: return dotRowsAvx2<T, 3>(row, xs, n, out);
    case 2: return dotRowsAvx2<T, 2>(row, xs, n, out);
    case 1: return dotRowsAvx2<T, 1>(row, xs, n, out);
    default: return;
    }
}

// Writes n / 32 whole blocks; values past the last whole block would be left unwritten, so n has
// to be a multiple of 32.
WHISPER_AVX2 void expandBlocksAvx2(TensorType type, const uint8_t* row, float* out, int64_t n)
{
    const size_t bytes = blockBytes(type);
    for (int64_t block = 0; block < n / 32; ++block) {
        const uint8_t* b = row + size_t(block) * bytes;
        const BlockFields fields = blockFields(type, b);
        for (int first = 0; first < 32; first += 8)
            _mm256_storeu_ps(out + block * 32 + first, blockWeights(type, b, fields, first));
    }
}

WHISPER_AVX2 void expandHalfAvx2(const uint8_t* a, float* out, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, loadHalves(a, i));
    // The last n % 8 values are converted singly, since a full vector load or store would run past
    // the end of the row or of out.
    for (; i < n; ++i)
        out[i] = halfAt(a, i);
}

// The vector part multiplies and adds with one rounding, so it can differ from the portable form
// in the last bit.
WHISPER_AVX2 void addScaledHalfAvx2(const uint16_t* v, float scale, float* y, int64_t n)
{
    const __m256 s = _mm256_set1_ps(scale);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 w = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)));
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(w, s, _mm256_loadu_ps(y + i)));
    }
    for (; i < n; ++i)
        y[i] += scale * core::halfToFloat(v[i]);
}

// Rounds to the nearest half float, with ties going to the even one.
WHISPER_AVX2 void toHalfAvx2(const float* x, uint16_t* out, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT));
    for (; i < n; ++i)
        out[i] = core::floatToHalf(x[i]);
}

WHISPER_AVX2 void addScaledAvx2(const float* v, float scale, float* y, int64_t n)
{
    const __m256 s = _mm256_set1_ps(scale);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(_mm256_loadu_ps(v + i), s, _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += scale * v[i];
}

WHISPER_AVX2 float maxOfAvx2(const float* x, int64_t n)
{
    // Reads x[0] at once, so n must be at least 1. Fewer than eight values are handled by the
    // scalar loop alone.
    float top = x[0];
    int64_t i = 0;
    if (n >= 8) {
        __m256 m = _mm256_loadu_ps(x);
        for (i = 8; i + 8 <= n; i += 8)
            m = _mm256_max_ps(m, _mm256_loadu_ps(x + i));
        // Folds eight lanes to four, then two, then one, keeping the larger of each pair. The
        // scalar loop then carries on from i with that maximum.
        const __m128 half = _mm_max_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1));
        const __m128 quarter = _mm_max_ps(half, _mm_movehl_ps(half, half));
        top = _mm_cvtss_f32(_mm_max_ss(quarter, _mm_shuffle_ps(quarter, quarter, 1)));
    }
    for (; i < n; ++i)
        top = std::max(top, x[i]);
    return top;
}

WHISPER_AVX2 void scaleAvx2(float* x, float scale, int64_t n)
{
    const __m256 s = _mm256_set1_ps(scale);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), s));
    for (; i < n; ++i)
        x[i] *= scale;
}

// With the shift at the largest value every exponent is at most 0, so nothing overflows. For x =
// {2, 1} and shift 2 the results are 1 and 0.368, and the sum 1.368.
WHISPER_AVX2 float expShiftedAvx2(float* x, float shift, int64_t n)
{
    const __m256 s = _mm256_set1_ps(shift);
    __m256 sum = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 e = core::avx2::exp(_mm256_sub_ps(_mm256_loadu_ps(x + i), s));
        _mm256_storeu_ps(x + i, e);
        sum = _mm256_add_ps(sum, e);
    }
    float total = core::avx2::horizontalSum(sum);
    // The remaining n % 8 values use std::exp, so equal inputs may differ slightly in result
    // depending on where they stand.
    for (; i < n; ++i) {
        x[i] = std::exp(x[i] - shift);
        total += x[i];
    }
    return total;
}

// Adds in eight float lanes, where the portable form uses one double, so the two totals agree only
// to rounding.
WHISPER_AVX2 float sumExpShiftedAvx2(const float* x, float shift, int64_t n)
{
    const __m256 s = _mm256_set1_ps(shift);
    __m256 sum = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        sum = _mm256_add_ps(sum, core::avx2::exp(_mm256_sub_ps(_mm256_loadu_ps(x + i), s)));
    float total = core::avx2::horizontalSum(sum);
    for (; i < n; ++i)
        total += std::exp(x[i] - shift);
    return total;
}

// erf by Abramowitz and Stegun 7.1.26 (absolute error below 1.5e-7).
WHISPER_AVX2 void geluErfAvx2(float* x, int64_t n)
{
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 z = _mm256_mul_ps(v, _mm256_set1_ps(0.70710678118654752f));
        // The approximation holds for non-negative arguments, so it works on the absolute value
        // and the sign is put back afterwards.
        const __m256 a = _mm256_andnot_ps(signMask, z);
        const __m256 t = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(a, _mm256_set1_ps(0.3275911f), _mm256_set1_ps(1.0f)));
        // Horner's scheme from the highest power down. The polynomial has no constant term, hence
        // the extra multiplication by t at the end.
        __m256 poly = _mm256_set1_ps(1.061405429f);
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-1.453152027f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(1.421413741f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-0.284496736f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(0.254829592f));
        poly = _mm256_mul_ps(poly, t);
        const __m256 e = core::avx2::exp(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(a, a)));
        __m256 erfAbs = _mm256_fnmadd_ps(poly, e, _mm256_set1_ps(1.0f));
        // erf is odd, so copying the sign of z is enough. For v = 1, erf is about 0.683 and the
        // result 0.841; for v = -1 it is -0.683, and the result -0.159.
        const __m256 erf = _mm256_or_ps(erfAbs, _mm256_and_ps(z, signMask));
        const __m256 g = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), v), _mm256_add_ps(_mm256_set1_ps(1.0f), erf));
        _mm256_storeu_ps(x + i, g);
    }
    geluErfPortable(x + i, n - i);
}

// Turns the run-time type into a template argument, so the inner loops carry no test of it. A type
// without a case here would leave out unwritten, so a new element type needs its own line.
void dotStoredRowsAvx2(TensorType type, const uint8_t* row, const float* const* xs, int count, int64_t n, float* out)
{
    switch (type) {
    case TensorType::F32: return dotRowsOfType<TensorType::F32>(row, xs, count, n, out);
    case TensorType::F16: return dotRowsOfType<TensorType::F16>(row, xs, count, n, out);
    case TensorType::Q4_0: return dotRowsOfType<TensorType::Q4_0>(row, xs, count, n, out);
    case TensorType::Q4_1: return dotRowsOfType<TensorType::Q4_1>(row, xs, count, n, out);
    case TensorType::Q5_0: return dotRowsOfType<TensorType::Q5_0>(row, xs, count, n, out);
    case TensorType::Q5_1: return dotRowsOfType<TensorType::Q5_1>(row, xs, count, n, out);
    case TensorType::Q8_0: return dotRowsOfType<TensorType::Q8_0>(row, xs, count, n, out);
    }
}

// Expands the stored row again for each input row, which costs time but keeps every result equal
// to that of a single call.
void dotStoredRowsPortable(TensorType type, const uint8_t* row, const float* const* xs, int count, int64_t n,
                           float* out)
{
    for (int r = 0; r < count; ++r)
        out[r] = dotRowPortable(type, row, xs[r], n);
}

void expandStoredAvx2(TensorType type, const uint8_t* row, float* out, int64_t n)
{
    switch (type) {
    case TensorType::F32: return dequantizeRow(type, row, out, n);
    case TensorType::F16: return expandHalfAvx2(row, out, n);
    // Everything but F32 and F16 is taken to be stored in blocks of 32.
    default: return expandBlocksAvx2(type, row, out, n);
    }
}

// Runs the F32 stored-row kernel with a viewed as bytes and b as a list of one row, so dot and
// dotRow add in the same order on this path.
float dotAvx2(const float* a, const float* b, int64_t n)
{
    float out = 0.0f;
    dotRowsAvx2<TensorType::F32, 1>(reinterpret_cast<const uint8_t*>(a), &b, n, &out);
    return out;
}

float dotHalfAvx2(const uint16_t* a, const float* x, int64_t n)
{
    float out = 0.0f;
    dotRowsAvx2<TensorType::F16, 1>(reinterpret_cast<const uint8_t*>(a), &x, n, &out);
    return out;
}

/// The AVX2 form when the engines' CPU level allows it, else the portable one.
template <typename Function>
Function form(Function avx2, Function portable)
{
    // Both arguments must have exactly the same signature, as one Function type is deduced from
    // the two.
    return core::runs(core::CpuLevel::Avx2) ? avx2 : portable;
}

} // namespace

float dot(const float* a, const float* b, int64_t n)
{
    return form(dotAvx2, dotPortable)(a, b, n);
}

float dotRow(TensorType type, const uint8_t* row, const float* x, int64_t n)
{
    // Goes through dotRows with one row instead of having a kernel of its own, which is what keeps
    // the two in agreement.
    float out = 0.0f;
    dotRows(type, row, &x, 1, n, &out);
    return out;
}

void dotRows(TensorType type, const uint8_t* row, const float* const* xs, int count, int64_t n, float* out)
{
    form(dotStoredRowsAvx2, dotStoredRowsPortable)(type, row, xs, count, n, out);
}

void expandRow(TensorType type, const uint8_t* row, float* out, int64_t n)
{
    // dequantizeRow serves directly as the portable form, so expandStoredAvx2 has to keep its
    // parameter list.
    form(expandStoredAvx2, dequantizeRow)(type, row, out, n);
}

float dotHalf(const uint16_t* a, const float* x, int64_t n)
{
    return form(dotHalfAvx2, dotHalfPortable)(a, x, n);
}

void addScaledHalf(const uint16_t* v, float scale, float* y, int64_t n)
{
    form(addScaledHalfAvx2, addScaledHalfPortable)(v, scale, y, n);
}

void toHalf(const float* x, uint16_t* out, int64_t n)
{
    form(toHalfAvx2, toHalfPortable)(x, out, n);
}

void addScaled(const float* v, float scale, float* y, int64_t n)
{
    form(addScaledAvx2, addScaledPortable)(v, scale, y, n);
}

float maxOf(const float* x, int64_t n)
{
    return form(maxOfAvx2, maxOfPortable)(x, n);
}

void scale(float* x, float scale, int64_t n)
{
    form(scaleAvx2, scalePortable)(x, scale, n);
}

float sumExpShifted(const float* x, float shift, int64_t n)
{
    return form(sumExpShiftedAvx2, sumExpShiftedPortable)(x, shift, n);
}

float expShifted(float* x, float shift, int64_t n)
{
    return form(expShiftedAvx2, expShiftedPortable)(x, shift, n);
}

void geluErf(float* x, int64_t n)
{
    form(geluErfAvx2, geluErfPortable)(x, n);
}

} // namespace whisper::kernels
