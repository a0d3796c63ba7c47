// The element-wise steps at every level against the same step written out in
// doubles: the vector forms only change how the sums are rounded.
#include "engines/llm/MatrixKernels.h"
#include "engines/llm/VectorKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace llm;

namespace {

std::vector<float> randomValues(size_t n, float spread, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, spread);
    std::vector<float> v(n);
    for (float& x : v)
        x = normal(random);
    return v;
}

class VectorKernelsTest : public ::testing::TestWithParam<kernels::Level>
{
protected:
    void SetUp() override
    {
        if (GetParam() > kernels::bestLevel())
            GTEST_SKIP() << "this CPU lacks " << kernels::levelName(GetParam());
        kernels::useLevel(GetParam());
    }
    void TearDown() override { kernels::useLevel(kernels::bestLevel()); }
};

// Lengths below one vector, with a partial last one, and the hidden rows' own.
constexpr int64_t kLengths[] = {1, 7, 15, 17, 128, 2563, 4096};

TEST_P(VectorKernelsTest, RmsNormMatchesDoublesInPlaceAndApart)
{
    for (int64_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::vector<float> x = randomValues(size_t(n), 3.0f, uint32_t(n));
        const std::vector<float> weight = randomValues(size_t(n), 1.0f, uint32_t(n + 1));
        double squares = 0.0;
        for (float v : x)
            squares += double(v) * v;
        const double inverse = 1.0 / std::sqrt(squares / double(n) + 1e-6);
        std::vector<float> out(static_cast<size_t>(n));
        kernels::rmsNorm(x.data(), weight.data(), 1e-6f, out.data(), n);
        std::vector<float> inPlace = x; // the head norms write over their input
        kernels::rmsNorm(inPlace.data(), weight.data(), 1e-6f, inPlace.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            const double expected = double(x[size_t(i)]) * inverse * weight[size_t(i)];
            ASSERT_NEAR(out[size_t(i)], expected, 1e-6 * std::fabs(expected) + 1e-7) << i;
            ASSERT_EQ(inPlace[size_t(i)], out[size_t(i)]) << i;
        }
    }
}

TEST_P(VectorKernelsTest, SiluMultiplyMatchesDoublesAcrossItsRange)
{
    for (int64_t n : kLengths) {
        SCOPED_TRACE(n);
        std::vector<float> gate = randomValues(size_t(n), 8.0f, uint32_t(n + 2));
        gate[0] = -100.0f; // exp overflows a float here: the product is 0, not NaN
        if (n > 1)
            gate[1] = 100.0f;
        const std::vector<float> up = randomValues(size_t(n), 1.0f, uint32_t(n + 3));
        const std::vector<float> before = gate;
        kernels::siluMultiply(gate.data(), up.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            const double g = before[size_t(i)];
            const double expected = g / (1.0 + std::exp(-g)) * up[size_t(i)];
            ASSERT_NEAR(gate[size_t(i)], expected, 2e-6 * std::fabs(expected) + 1e-30) << i << " of gate " << g;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, VectorKernelsTest,
                         ::testing::Values(kernels::Level::Portable, kernels::Level::Avx2, kernels::Level::Avx512,
                                           kernels::Level::Amx),
                         [](const auto& info) { return kernels::levelName(info.param); });

} // namespace
