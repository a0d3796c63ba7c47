// The element-wise steps at every level against the same step written out in
// doubles: the vector forms only change how the sums are rounded.
#include "engines/llm/MatrixKernels.h"
#include "engines/llm/VectorKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST_P(VectorKernelsTest, AffineBytesAreThePortableBytesBitForBit)
{
    // Group sizes the cache uses, sizes off the vector width, a group of one
    // value repeated, and halves that round to an even byte.
    for (int n : {7, 8, 20, 32, 64, 128}) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(testing::Message() << n << " values of kind " << kind);
            std::vector<float> v = randomValues(size_t(n), 2.0f, uint32_t(10 * n + kind));
            if (kind == 1)
                std::fill(v.begin(), v.end(), 0.25f);
            if (kind == 2) // from 0 to 255, so a byte a unit, and every value between two bytes
                for (int i = 0; i < n; ++i)
                    v[size_t(i)] = i == 0 ? 0.0f : i == n - 1 ? 255.0f : float((i * 37) % 255) + 0.5f;
            const float least = *std::min_element(v.begin(), v.end());
            const float largest = *std::max_element(v.begin(), v.end());
            const float expectedScale = largest > least ? (largest - least) / 255.0f : 1.0f;
            std::vector<uint8_t> q(static_cast<size_t>(n));
            float scale = 0.0f, bias = 0.0f;
            kernels::affineBytes(v.data(), n, q.data(), scale, bias);
            EXPECT_EQ(scale, expectedScale);
            EXPECT_EQ(bias, least);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(q[size_t(i)],
                          uint8_t(std::clamp(std::lrint((v[size_t(i)] - least) * (1.0f / expectedScale)), 0l, 255l)))
                    << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, VectorKernelsTest,
                         ::testing::Values(kernels::Level::Portable, kernels::Level::Avx2, kernels::Level::Avx512,
                                           kernels::Level::Amx),
                         [](const auto& info) { return kernels::levelName(info.param); });

} // namespace
