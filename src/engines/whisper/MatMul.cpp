#include "engines/whisper/MatMul.h"

#include "engines/core/WorkerPool.h"
#include "engines/whisper/Kernels.h"
#include "engines/whisper/RowKernels.h"

#include <cblas.h>

#include <algorithm>

namespace whisper {

namespace {

constexpr int64_t kOutputChunk = 64; // output features per task of linearRows

void rowsChunk(const MatMul::Target& t, const float* x, int64_t rows, int64_t first, int64_t end)
{
    const Matrix& w = t.w;
    if (rows == 1) {
        for (int64_t o = first; o < end; ++o)
            t.y[o] = kernels::dotRow(w.type, w.row(o), x, w.cols) + (t.bias ? t.bias[o] : 0.0f);
        return;
    }
    // Several input rows: expand each stored row once, then dot it with every input row from cache.
    thread_local std::vector<float> expandedRow;
    expandedRow.resize(size_t(w.cols));
    for (int64_t o = first; o < end; ++o) {
        const float* weights = reinterpret_cast<const float*>(w.row(o));
        if (w.type != TensorType::F32) {
            kernels::expandRow(w.type, w.row(o), expandedRow.data(), w.cols);
            weights = expandedRow.data();
        }
        const float b = t.bias ? t.bias[o] : 0.0f;
        for (int64_t r = 0; r < rows; ++r)
            t.y[r * w.rows + o] = kernels::dot(weights, x + r * w.cols, w.cols) + b;
    }
}

void finishRows(const AfterProduct& then, float* y, int64_t width, int64_t first, int64_t end)
{
    float* rows = y + first * width;
    const int64_t n = (end - first) * width;
    if (then.gelu)
        kernels::gelu(rows, n);
    if (then.add)
        kernels::add(rows, then.add + first * width, n);
    if (then.addTo)
        kernels::add(then.addTo + first * width, rows, n);
}

} // namespace

void MatMul::linearRows(std::initializer_list<Target> targets, const float* x, int64_t rows, core::WorkerPool* pool)
{
    if (!pool || pool->threads() == 1) {
        for (const Target& t : targets)
            rowsChunk(t, x, rows, 0, t.w.rows);
        return;
    }
    std::vector<std::pair<const Target*, int64_t>> chunks; // target, first output feature
    for (const Target& t : targets)
        for (int64_t first = 0; first < t.w.rows; first += kOutputChunk)
            chunks.emplace_back(&t, first);
    pool->run(chunks.size(), [&](size_t c) {
        const auto [t, first] = chunks[c];
        rowsChunk(*t, x, rows, first, std::min(t->w.rows, first + kOutputChunk));
    });
}

void MatMul::linear(const float* x, int64_t rows, const Matrix& w, const float* bias, float* y, core::WorkerPool* pool,
                    const AfterProduct& then)
{
    if (rows <= kFewRows) {
        // One pass over the weight: each stored row meets every input row while it is in cache.
        rowsChunk(Target{w, bias, y}, x, rows, 0, w.rows);
        finishRows(then, y, w.rows, 0, rows);
        return;
    }
    const float* weights = expanded(w, pool);
    // Blocks of rows side by side on the pool, each an sgemm on one BLAS thread.
    auto rowBlock = [&](int64_t first, int64_t end) {
        float* out = y + first * w.rows;
        if (bias)
            for (int64_t r = first; r < end; ++r)
                std::copy(bias, bias + w.rows, y + r * w.rows);
        gemmTransposedB(end - first, w.rows, w.cols, 1.0f, x + first * w.cols, w.cols, weights, w.cols, out, w.rows,
                        bias != nullptr);
        finishRows(then, y, w.rows, first, end);
    };
    const int64_t blocks = pool ? std::min<int64_t>(rows / kFewRows, pool->threads()) : 1;
    if (blocks <= 1) {
        rowBlock(0, rows);
        return;
    }
    pool->run(size_t(blocks), [&](size_t b) {
        rowBlock(rows * int64_t(b) / blocks, rows * int64_t(b + 1) / blocks);
    });
}

const float* MatMul::expanded(const Matrix& w, core::WorkerPool* pool)
{
    if (w.type == TensorType::F32)
        return reinterpret_cast<const float*>(w.data);
    m_scratch.resize(size_t(w.rows * w.cols));
    auto expandRows = [&](size_t part, size_t parts) {
        const int64_t begin = w.rows * int64_t(part) / int64_t(parts);
        const int64_t end = w.rows * int64_t(part + 1) / int64_t(parts);
        for (int64_t r = begin; r < end; ++r)
            kernels::expandRow(w.type, w.row(r), m_scratch.data() + r * w.cols, w.cols);
    };
    if (pool && pool->threads() > 1) {
        const size_t parts = size_t(pool->threads());
        pool->run(parts, [&](size_t part) { expandRows(part, parts); });
    } else {
        expandRows(0, 1);
    }
    return m_scratch.data();
}

void MatMul::gemmTransposedB(int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
                             const float* b, int64_t ldb, float* c, int64_t ldc, bool accumulate)
{
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, blasint(m), blasint(n), blasint(k), alpha, a,
                blasint(lda), b, blasint(ldb), accumulate ? 1.0f : 0.0f, c, blasint(ldc));
}

void MatMul::gemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* b, int64_t ldb,
                  float* c, int64_t ldc)
{
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, blasint(m), blasint(n), blasint(k), 1.0f, a,
                blasint(lda), b, blasint(ldb), 0.0f, c, blasint(ldc));
}

} // namespace whisper
