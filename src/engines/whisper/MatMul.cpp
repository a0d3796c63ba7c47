#include "engines/whisper/MatMul.h"

#include "engines/core/WorkerPool.h"
#include "engines/whisper/Kernels.h"
#include "engines/whisper/PanelKernels.h"
#include "engines/whisper/RowKernels.h"
#include "engines/whisper/TileKernels.h"

#include <cblas.h>

#include <algorithm>

namespace whisper {

namespace {

// Floats of a stored weight expanded at once for a whole-window product: a
// larger weight is multiplied in passes over its output features, so the
// scratch stays at 8 MB whatever the model's width.
constexpr int64_t kExpandedFloats = int64_t(2) << 20;

void rowsChunk(const MatMul::Target& t, const float* x, int64_t rows, int64_t first, int64_t end)
{
    // Each stored row is read once for a group of input rows and meets them while it is in registers.
    constexpr int64_t kGroup = 8;
    const Matrix& w = t.w;
    for (int64_t group = 0; group < rows; group += kGroup) {
        const int64_t count = std::min(kGroup, rows - group);
        const float* inputs[kGroup];
        for (int64_t r = 0; r < count; ++r)
            inputs[r] = x + (group + r) * w.cols;
        float sums[kGroup];
        for (int64_t o = first; o < end; ++o) {
            kernels::dotRows(w.type, w.row(o), inputs, int(count), w.cols, sums);
            const float b = t.bias ? t.bias[o] : 0.0f;
            for (int64_t r = 0; r < count; ++r)
                t.y[(group + r) * w.rows + o] = sums[r] + b;
        }
    }
}

/// body(begin, end) over up to the pool's threads consecutive parts of [0, count).
template <typename Body>
void splitOver(core::WorkerPool* pool, int64_t count, const Body& body)
{
    if (pool && pool->threads() > 1)
        pool->runParts(count, body);
    else
        body(0, count);
}

/// The step after a product on its output rows [first, end), features [from, to).
void finishRows(const AfterProduct& then, float* y, int64_t width, int64_t first, int64_t end, int64_t from,
                int64_t to)
{
    const bool whole = from == 0 && to == width; // the rows are one contiguous run
    const int64_t runs = whole ? 1 : end - first;
    const int64_t n = whole ? (end - first) * width : to - from;
    for (int64_t run = 0; run < runs; ++run) {
        const int64_t offset = (first + run) * width + from;
        float* out = y + offset;
        if (then.gelu)
            kernels::gelu(out, n);
        if (then.add)
            kernels::add(out, then.add + offset, n);
        if (then.addTo)
            kernels::add(then.addTo + offset, out, n);
    }
}

/// How a whole-window product runs on this processor at the CPU level in use.
enum class ProductForm { Tiles, Panels, Sgemm };

ProductForm productForm()
{
    if (kernels::tileProductRuns())
        return ProductForm::Tiles;
    return kernels::panelProductRuns() ? ProductForm::Panels : ProductForm::Sgemm;
}

} // namespace

void MatMul::linearRows(std::initializer_list<Target> targets, const float* x, int64_t rows, core::WorkerPool* pool)
{
    if (!pool || pool->threads() == 1) {
        for (const Target& t : targets)
            rowsChunk(t, x, rows, 0, t.w.rows);
        return;
    }
    // About four tasks a thread, in parts of each target's features as large
    // as its share of them: parts of a fixed size left the last round of a
    // product of few features to a few threads (20 parts of 64 on 16 threads).
    constexpr int64_t kPartsPerThread = 4;
    constexpr int64_t kLeastFeatures = 8;
    int64_t total = 0;
    for (const Target& t : targets)
        total += t.w.rows;
    struct Part
    {
        const Target* target;
        int64_t first;
        int64_t end;
    };
    std::vector<Part> parts;
    for (const Target& t : targets) {
        const int64_t wanted = (kPartsPerThread * pool->threads() * t.w.rows + total - 1) / total;
        const int64_t count = std::clamp<int64_t>(wanted, 1, std::max<int64_t>(1, t.w.rows / kLeastFeatures));
        for (int64_t i = 0; i < count; ++i)
            parts.push_back(Part{&t, t.w.rows * i / count, t.w.rows * (i + 1) / count});
    }
    pool->run(parts.size(), [&](size_t p) { rowsChunk(*parts[p].target, x, rows, parts[p].first, parts[p].end); });
}

void MatMul::linear(const float* x, int64_t rows, const Matrix& w, const float* bias, float* y, core::WorkerPool* pool,
                    const AfterProduct& then)
{
    if (rows <= kFewRows) {
        // One pass over the weight: each stored row meets every input row while it is in cache.
        rowsChunk(Target{w, bias, y}, x, rows, 0, w.rows);
        finishRows(then, y, w.rows, 0, rows, 0, w.rows);
        return;
    }
    // The panels, and a stored weight that is not floats, are made in passes of a bounded scratch.
    const bool inPlace = productForm() == ProductForm::Sgemm && w.floats();
    const int64_t passes = inPlace ? 1 : (w.rows * w.cols + kExpandedFloats - 1) / kExpandedFloats;
    for (int64_t pass = 0; pass < passes; ++pass)
        product(x, rows, w, w.rows * pass / passes, w.rows * (pass + 1) / passes, bias, y, pool, then);
}

void MatMul::product(const float* x, int64_t rows, const Matrix& w, int64_t from, int64_t to, const float* bias,
                     float* y, core::WorkerPool* pool, const AfterProduct& then)
{
    const ProductForm form = productForm();
    const float* weights = form == ProductForm::Tiles    ? tiles(w, from, to, pool)
                           : form == ProductForm::Panels ? packed(w, from, to, pool)
                                                         : expanded(w, from, to, pool);
    if (form == ProductForm::Tiles) {
        tileProduct(x, rows, kernels::Tiles{weights, to - from, w.cols}, w.rows, from, bias, y, pool, then);
        return;
    }
    // Blocks of rows side by side on the pool, each on one thread (one BLAS thread).
    auto rowBlock = [&](int64_t first, int64_t end) {
        float* out = y + first * w.rows + from;
        const float* in = x + first * w.cols;
        const float* blockBias = bias ? bias + from : nullptr;
        if (form == ProductForm::Panels) {
            kernels::panelProduct(in, w.cols, end - first, kernels::packed(weights, to - from, w.cols), blockBias, out,
                                  w.rows);
        } else {
            if (bias)
                for (int64_t r = first; r < end; ++r)
                    std::copy(bias + from, bias + to, y + r * w.rows + from);
            gemmTransposedB(end - first, to - from, w.cols, 1.0f, in, w.cols, weights, w.cols, out, w.rows,
                            bias != nullptr);
        }
        finishRows(then, y, w.rows, first, end, from, to);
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

void MatMul::tileProduct(const float* x, int64_t rows, const kernels::Tiles& w, int64_t width, int64_t from,
                         const float* bias, float* y, core::WorkerPool* pool, const AfterProduct& then)
{
    const TileTasks tasks = tileTasks(rows, w.features, pool ? pool->threads() : 1);
    auto task = [&](size_t t) {
        const int64_t block = int64_t(t) / tasks.slices, slice = int64_t(t) % tasks.slices;
        const int64_t first = rows * block / tasks.rowBlocks, end = rows * (block + 1) / tasks.rowBlocks;
        const int64_t units = (w.features + kernels::kTileSliceFeatures - 1) / kernels::kTileSliceFeatures;
        const int64_t f0 = units * slice / tasks.slices * kernels::kTileSliceFeatures;
        const int64_t f1 = std::min(w.features, units * (slice + 1) / tasks.slices * kernels::kTileSliceFeatures);
        kernels::tileProduct(x + first * w.inputs, w.inputs, end - first, kernels::tileSlice(w, f0, f1),
                             bias ? bias + from + f0 : nullptr, y + first * width + from + f0, width);
        finishRows(then, y, width, first, end, from + f0, from + f1);
    };
    const size_t count = size_t(tasks.rowBlocks * tasks.slices);
    if (pool && count > 1)
        pool->run(count, task);
    else
        for (size_t t = 0; t < count; ++t)
            task(t);
}

MatMul::TileTasks MatMul::tileTasks(int64_t rows, int64_t features, int threads)
{
    // Blocks of up to 128 rows, and enough slices of the features that each
    // thread takes a few tasks (the same number where the counts allow): a
    // task reads only its slice of the weight, so more threads do not read
    // the whole weight more often. Each task splits its rows' inputs into
    // their parts, once per slice: taller blocks would split them fewer
    // times but read the weight more often.
    constexpr int64_t kRowBlock = 128;
    constexpr int64_t kTasksPerThread = 2;
    const int64_t rowBlocks = std::max<int64_t>(1, (rows + kRowBlock - 1) / kRowBlock);
    const int64_t units = (features + kernels::kTileSliceFeatures - 1) / kernels::kTileSliceFeatures;
    const int64_t least = std::min(units, (kTasksPerThread * threads + rowBlocks - 1) / rowBlocks);
    for (int64_t slices = least; slices <= units; ++slices)
        if ((rowBlocks * slices) % threads == 0)
            return TileTasks{rowBlocks, slices};
    return TileTasks{rowBlocks, std::max<int64_t>(1, least)};
}

float* MatMul::scratch(int64_t floats)
{
    const size_t bytes = size_t(floats) * sizeof(float);
    if (m_scratch.size() < bytes)
        m_scratch = core::AlignedMemory(bytes);
    return m_scratch.as<float>();
}

const float* MatMul::expanded(const Matrix& w, int64_t from, int64_t to, core::WorkerPool* pool)
{
    if (const float* floats = w.floats())
        return floats + from * w.cols;
    float* out = scratch((to - from) * w.cols);
    splitOver(pool, to - from, [&](int64_t begin, int64_t end) {
        for (int64_t r = begin; r < end; ++r)
            kernels::expandRow(w.type, w.row(from + r), out + r * w.cols, w.cols);
    });
    return out;
}

const float* MatMul::packed(const Matrix& w, int64_t from, int64_t to, core::WorkerPool* pool)
{
    float* out = scratch(kernels::panelFloats(to - from, w.cols));
    const int64_t panelCount = (to - from + kernels::kPanelWidth - 1) / kernels::kPanelWidth;
    splitOver(pool, panelCount, [&](int64_t begin, int64_t end) {
        kernels::packPanels(w.type, w.row(from), w.rowStride(), to - from, w.cols, begin, end, out);
    });
    return out;
}

const float* MatMul::tiles(const Matrix& w, int64_t from, int64_t to, core::WorkerPool* pool)
{
    float* out = scratch(kernels::tileFloats(to - from, w.cols));
    splitOver(pool, kernels::tileBlocks(to - from), [&](int64_t begin, int64_t end) {
        kernels::packTiles(w.type, w.row(from), w.rowStride(), to - from, w.cols, begin, end, out);
    });
    return out;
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
