#pragma once

#include "engines/whisper/ModelWeights.h"

#include <initializer_list>
#include <vector>

namespace whisper {

class ThreadPool;

/// The one place that calls BLAS. Products of many rows (a whole window)
/// expand the weight into a scratch matrix and split the rows over `pool`
/// (when given), each block an sgemm on the calling thread: the engine keeps
/// OpenBLAS at one thread (BlasThreads), so its own workers never wake to
/// compete with the pool. Products of a few rows (one decoding step) read the
/// weight in its stored type, row by row.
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

    /// One output of linearRows: y[rows x w.rows] = x * w^T (+ bias).
    struct Target
    {
        const Matrix& w;
        const float* bias;
        float* y;
    };

    /// The row-by-row path for a few input rows shared by several weights
    /// (a decoding step): each stored weight row is read once for all input
    /// rows. The output features are split over `pool` when given.
    static void linearRows(std::initializer_list<Target> targets, const float* x, int64_t rows, ThreadPool* pool);

    /// Rows up to this count take the row-by-row path.
    static constexpr int64_t kFewRows = 8;

private:
    const float* expanded(const Matrix& w, ThreadPool* pool);

    std::vector<float> m_scratch;
};

} // namespace whisper
