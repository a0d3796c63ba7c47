#pragma once

#include "engines/core/AlignedMemory.h"
#include "engines/whisper/ModelWeights.h"
#include "engines/whisper/TileKernels.h"

#include <initializer_list>
#include <vector>

namespace core {
class WorkerPool;
}

namespace whisper {


/// The one place that calls BLAS. Products of many rows (a whole window)
/// expand the weight into a scratch matrix (in passes over its output
/// features when it is large) and split the rows over `pool`
/// (when given), each block on the calling thread: the tile product
/// (TileKernels.h) where the processor has AMX, the panel product
/// (PanelKernels.h) where it has 16-lane registers, else an sgemm; the engine keeps OpenBLAS at one thread (BlasThreads), so its own
/// workers never wake to compete with the pool. Products of a few rows (one
/// decoding step) read the weight in its stored type, row by row.
/// What a whole-window product does next to each block of its output rows,
/// on the thread that wrote them, while they are in cache.
struct AfterProduct
{
    bool gelu = false;          // y = gelu(y)
    const float* add = nullptr; // then y += add, shaped like y
    float* addTo = nullptr;     // then addTo += y, shaped like y (a residual)
};

class MatMul
{
public:
    /// y[rows x w.rows] = x[rows x w.cols] * w^T (+ bias when not null), then `then`.
    void linear(const float* x, int64_t rows, const Matrix& w, const float* bias, float* y,
                core::WorkerPool* pool = nullptr, const AfterProduct& then = {});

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
    static void linearRows(std::initializer_list<Target> targets, const float* x, int64_t rows, core::WorkerPool* pool);

    /// Gives the expanded weights' memory back until the next product.
    void releaseScratch() { m_scratch.discard(); }

    /// Rows up to this count take the row-by-row path.
    static constexpr int64_t kFewRows = 8;

private:
    /// Output features [from, to) of linear, with the weight's rows expanded for them.
    void product(const float* x, int64_t rows, const Matrix& w, int64_t from, int64_t to, const float* bias,
                 float* y, core::WorkerPool* pool, const AfterProduct& then);
    /// The tile product of output features [from, from + w.features) of rows
    /// `width` wide, in tasks of a block of rows and a slice of the features.
    void tileProduct(const float* x, int64_t rows, const kernels::Tiles& w, int64_t width, int64_t from,
                     const float* bias, float* y, core::WorkerPool* pool, const AfterProduct& then);
    struct TileTasks
    {
        int64_t rowBlocks;
        int64_t slices;
    };
    static TileTasks tileTasks(int64_t rows, int64_t features, int threads);
    /// Weight rows [from, to) as floats: in place (f32) or expanded into the scratch.
    const float* expanded(const Matrix& w, int64_t from, int64_t to, core::WorkerPool* pool);
    /// Weight rows [from, to) packed into the scratch as the tile product reads them.
    const float* tiles(const Matrix& w, int64_t from, int64_t to, core::WorkerPool* pool);
    /// Weight rows [from, to) packed into the scratch as the panel product reads them.
    const float* packed(const Matrix& w, int64_t from, int64_t to, core::WorkerPool* pool);
    /// The scratch, grown to at least `floats`.
    float* scratch(int64_t floats);

    core::AlignedMemory m_scratch; // expanded weights, grown to the largest pass
};

} // namespace whisper
