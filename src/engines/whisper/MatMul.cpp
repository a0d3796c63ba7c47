#include "engines/whisper/MatMul.h"

#include "engines/whisper/RowKernels.h"
#include "engines/whisper/ThreadPool.h"

#include <cblas.h>

namespace whisper {

void MatMul::linear(const float* x, int64_t rows, const Matrix& w, const float* bias, float* y, ThreadPool* pool)
{
    if (rows <= kFewRows) {
        // One pass over the weight: each stored row meets every input row while it is in cache.
        for (int64_t o = 0; o < w.rows; ++o) {
            const uint8_t* weightRow = w.row(o);
            const float b = bias ? bias[o] : 0.0f;
            for (int64_t r = 0; r < rows; ++r)
                y[r * w.rows + o] = kernels::dotRow(w.type, weightRow, x + r * w.cols, w.cols) + b;
        }
        return;
    }
    const float* weights = expanded(w, pool);
    if (bias) {
        for (int64_t r = 0; r < rows; ++r)
            std::copy(bias, bias + w.rows, y + r * w.rows);
    }
    gemmTransposedB(rows, w.rows, w.cols, 1.0f, x, w.cols, weights, w.cols, y, w.rows, bias != nullptr);
}

const float* MatMul::expanded(const Matrix& w, ThreadPool* pool)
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
    if (pool && pool->size() > 1) {
        const size_t parts = size_t(pool->size());
        pool->parallelFor(parts, [&](size_t part) { expandRows(part, parts); });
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
