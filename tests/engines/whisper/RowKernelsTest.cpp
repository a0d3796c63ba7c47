// The speech engine's vector and matrix kernels against their portable forms,
// run on this machine by lowering the engines' CPU level.
#include "support/ModelFileWriter.h"

#include "engines/core/CpuLevel.h"
#include "engines/core/WorkerPool.h"
#include "engines/whisper/MatMul.h"
#include "engines/whisper/RowKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace whisper;

namespace {

std::vector<float> randomValues(int64_t n, unsigned seed, float range = 2.0f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-range, range);
    std::vector<float> out(static_cast<size_t>(n));
    for (float& v : out)
        v = value(generator);
    return out;
}

/// Runs `compute` at the portable level and at every level above it that
/// this processor runs, the best level put back afterwards: the portable
/// result and each level's, named.
template <typename Compute>
auto portableAndEveryLevel(Compute compute)
{
    core::useLevel(core::CpuLevel::Portable);
    auto portable = compute();
    std::vector<std::pair<core::CpuLevel, decltype(portable)>> levels;
    for (const core::CpuLevel level : core::vectorLevels()) {
        if (level > core::bestLevel())
            continue;
        core::useLevel(level);
        levels.emplace_back(level, compute());
    }
    core::useLevel(core::bestLevel());
    return std::make_pair(portable, levels);
}

void expectClose(const std::vector<float>& portable, const std::vector<float>& vector, float tolerance)
{
    ASSERT_EQ(portable.size(), vector.size());
    for (size_t i = 0; i < portable.size(); ++i)
        ASSERT_NEAR(vector[i], portable[i], tolerance * std::max(1.0f, std::fabs(portable[i]))) << "value " << i;
}

class VectorKernels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (core::bestLevel() < core::CpuLevel::Avx2)
            GTEST_SKIP() << "this processor runs only the portable forms";
    }
    void TearDown() override { core::useLevel(core::bestLevel()); }
};

struct RowCase
{
    const char* name;
    TensorType type;
    int64_t n;
};

class RowKernelsTest : public VectorKernels, public ::testing::WithParamInterface<RowCase>
{
};

TEST_P(RowKernelsTest, StoredRowsExpandAndMultiplyAsInThePortableForm)
{
    const RowCase c = GetParam();
    const std::vector<uint8_t> row = test::encodeRow(c.type, randomValues(c.n, 1));
    const std::vector<float> x = randomValues(c.n, 2);
    const auto [portable, levels] = portableAndEveryLevel([&] {
        std::vector<float> out(size_t(c.n) + 1);
        kernels::expandRow(c.type, row.data(), out.data(), c.n);
        out.back() = kernels::dotRow(c.type, row.data(), x.data(), c.n);
        return out;
    });
    for (const auto& [level, vector] : levels) {
        SCOPED_TRACE(core::levelName(level));
        expectClose(portable, vector, 1e-5f);
    }
}

TEST_P(RowKernelsTest, OneRowAgainstSeveralGivesEachTheResultOfItsOwn)
{
    // Up to four rows share one pass; six and nine take a pass of four and the rest.
    const RowCase c = GetParam();
    const std::vector<uint8_t> row = test::encodeRow(c.type, randomValues(c.n, 1));
    for (int count : {1, 2, 3, 4, 6, 9}) {
        SCOPED_TRACE(count);
        std::vector<std::vector<float>> xs;
        std::vector<const float*> inputs;
        for (int r = 0; r < count; ++r)
            xs.push_back(randomValues(c.n, unsigned(10 + r)));
        for (const auto& x : xs)
            inputs.push_back(x.data());
        const auto [portable, levels] = portableAndEveryLevel([&] {
            std::vector<float> together(static_cast<size_t>(count));
            kernels::dotRows(c.type, row.data(), inputs.data(), count, c.n, together.data());
            for (int r = 0; r < count; ++r)
                EXPECT_EQ(together[size_t(r)], kernels::dotRow(c.type, row.data(), inputs[size_t(r)], c.n)) << r;
            return together;
        });
        for (const auto& [level, vector] : levels) {
            SCOPED_TRACE(core::levelName(level));
            expectClose(portable, vector, 1e-5f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StoredTypes, RowKernelsTest,
                         ::testing::Values(RowCase{"F32WithTail", TensorType::F32, 100},
                                           RowCase{"F16WithTail", TensorType::F16, 100},
                                           RowCase{"Q4_0", TensorType::Q4_0, 96},
                                           RowCase{"Q4_1", TensorType::Q4_1, 96},
                                           RowCase{"Q5_0", TensorType::Q5_0, 96},
                                           RowCase{"Q5_1", TensorType::Q5_1, 96},
                                           RowCase{"Q8_0", TensorType::Q8_0, 96}),
                         [](const auto& info) { return std::string(info.param.name); });

class ElementKernelsTest : public VectorKernels, public ::testing::WithParamInterface<int64_t>
{
};

TEST_P(ElementKernelsTest, AgreeWithThePortableForms)
{
    const int64_t n = GetParam();
    const std::vector<float> a = randomValues(n, 3);
    const std::vector<float> b = randomValues(n, 4);
    std::vector<uint16_t> halves(static_cast<size_t>(n));
    core::useLevel(core::CpuLevel::Portable);
    kernels::toHalf(a.data(), halves.data(), n);
    const auto [portable, levels] = portableAndEveryLevel([&] {
        std::vector<float> out;
        out.push_back(kernels::dot(a.data(), b.data(), n));
        out.push_back(kernels::dotHalf(halves.data(), b.data(), n));
        out.push_back(kernels::sumExpShifted(a.data(), 1.5f, n));
        std::vector<uint16_t> rounded(static_cast<size_t>(n));
        kernels::toHalf(b.data(), rounded.data(), n);
        out.insert(out.end(), rounded.begin(), rounded.end());
        std::vector<float> y = b;
        kernels::addScaled(a.data(), 0.75f, y.data(), n);
        kernels::addScaledHalf(halves.data(), -1.25f, y.data(), n);
        out.insert(out.end(), y.begin(), y.end());
        out.push_back(kernels::maxOf(a.data(), n));
        std::vector<float> e = a;
        kernels::scale(e.data(), -0.5f, n);
        out.insert(out.end(), e.begin(), e.end());
        e = a;
        out.push_back(kernels::expShifted(e.data(), 2.0f, n));
        out.insert(out.end(), e.begin(), e.end());
        std::vector<float> g = randomValues(n, 5, 6.0f);
        kernels::geluErf(g.data(), n);
        out.insert(out.end(), g.begin(), g.end());
        return out;
    });
    for (const auto& [level, vector] : levels) {
        SCOPED_TRACE(core::levelName(level));
        expectClose(portable, vector, 2e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ElementKernelsTest, ::testing::Values(1, 7, 16, 37, 200),
                         [](const auto& info) { return "Length" + std::to_string(info.param); });

struct ProductCase
{
    const char* name;
    TensorType type;
    int64_t rows;     // input rows (a window's positions)
    int64_t features; // output features
    int64_t inputs;
    bool bias;
    int threads; // 1: no pool
};

class WholeWindowProductTest : public VectorKernels, public ::testing::WithParamInterface<ProductCase>
{
};

TEST_P(WholeWindowProductTest, AgreesWithThePortableFormWithTheStepsAfterIt)
{
    // The tiles of rows, the panels of features and the passes over the inputs
    // each end off their boundaries in some case, and a weight of over 2 M
    // values is multiplied in passes over its features.
    const ProductCase c = GetParam();
    const std::vector<uint8_t> stored = test::encodeRow(c.type, randomValues(c.features * c.inputs, 1));
    const Matrix w{c.type, c.features, c.inputs, stored.data()};
    const std::vector<float> x = randomValues(c.rows * c.inputs, 2);
    const std::vector<float> bias = randomValues(c.features, 3);
    const std::vector<float> residual = randomValues(c.rows * c.features, 4);
    std::optional<core::WorkerPool> pool;
    if (c.threads > 1)
        pool.emplace(c.threads);
    const auto [portable, levels] = portableAndEveryLevel([&] {
        MatMul matmul;
        std::vector<float> plain(size_t(c.rows * c.features));
        matmul.linear(x.data(), c.rows, w, c.bias ? bias.data() : nullptr, plain.data(), pool ? &*pool : nullptr);
        std::vector<float> after(plain.size());
        std::vector<float> sum = residual;
        matmul.linear(x.data(), c.rows, w, c.bias ? bias.data() : nullptr, after.data(), pool ? &*pool : nullptr,
                      {.gelu = true, .addTo = sum.data()});
        plain.insert(plain.end(), after.begin(), after.end());
        plain.insert(plain.end(), sum.begin(), sum.end());
        return plain;
    });
    for (const auto& [level, vector] : levels) {
        SCOPED_TRACE(core::levelName(level));
        expectClose(portable, vector, 2e-5f * std::sqrt(float(c.inputs)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WholeWindowProductTest,
    ::testing::Values(ProductCase{"F32", TensorType::F32, 9, 64, 40, true, 1},
                      ProductCase{"F16PartPanelsAndTiles", TensorType::F16, 13, 100, 130, true, 3},
                      ProductCase{"F16NoBias", TensorType::F16, 100, 200, 300, false, 4},
                      ProductCase{"Q5_0", TensorType::Q5_0, 31, 96, 320, true, 2},
                      ProductCase{"F16InPasses", TensorType::F16, 20, 2100, 1024, true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
