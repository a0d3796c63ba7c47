#pragma once

#include "engines/whisper/ModelWeights.h"

#include <vector>

namespace whisper {

class ThreadPool;

/// The one place that calls BLAS. Products of many rows (a whole window)
/// expand the weight into a scratch matrix (parallel over `pool`, when given)
/// and call sgemm with whatever thread count BlasThreads set; products of a
/// few rows (one decoding step) read the weight in its stored type, row by row.
class MatMul
{
public:
    /// y[rows x w.rows] = x[rows x w.cols] * w^T (+ bias when not null).
    void linear(const float* x, int64_t rows, const Matrix& w, const float* bias, float* y,
                ThreadPool* pool = nullptr);

    /// C[m x n] = alpha * A[m x k] * B[n x k]^T (+ C when accumulate), row-major with leading dimensions.
    static void gemmTransposedB(int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
                                const float* b, int64_t ldb, float* c, int64_t ldc, bool accumulate = false);

    /// C[m x n] = A[m x k] * B[k x n], row-major with leading dimensions.
    static void gemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* b, int64_t ldb,
                     float* c, int64_t ldc);

    /// Rows up to this count take the row-by-row path.
    static constexpr int64_t kFewRows = 8;

private:
    const float* expanded(const Matrix& w, ThreadPool* pool);

    std::vector<float> m_scratch;
};

} // namespace whisper
