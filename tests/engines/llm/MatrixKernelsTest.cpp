// The 4-bit product kernels: each vector form against the portable one, and
// the portable one against the product written out in doubles.
#include "engines/llm/MatrixKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace llm;

namespace {

struct KernelCase
{
    std::string name;
    kernels::Level level;
    int64_t rows, cols;
    int groupSize;
    ScaleType scales;
    int64_t tokens;
    // Weights of 15 and activations of +-127 throughout: the largest sums a
    // group can make, where a narrow running sum would overflow.
    bool largest = false;
};

/// Groups that quantise to 15 in every place but the first.
std::vector<float> largestWeights(size_t n, int groupSize)
{
    std::vector<float> v(n, 0.9f);
    for (size_t i = 0; i < n; i += size_t(groupSize))
        v[i] = -1.0f;
    return v;
}

/// Rows of +1 or -1, which quantise to +-127.
std::vector<float> largestActivations(int64_t tokens, int64_t cols)
{
    std::vector<float> v(size_t(tokens * cols));
    for (int64_t t = 0; t < tokens; ++t)
        std::fill_n(v.begin() + t * cols, cols, t % 2 ? -1.0f : 1.0f);
    return v;
}

std::vector<float> randomValues(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = normal(random);
    return v;
}

class MatrixKernelsTest : public ::testing::TestWithParam<KernelCase>
{
protected:
    void TearDown() override { kernels::useLevel(kernels::bestLevel()); }
};

TEST_P(MatrixKernelsTest, AgreesWithThePortableFormAndTheExactProduct)
{
    const KernelCase& c = GetParam();
    if (c.level > kernels::bestLevel())
        GTEST_SKIP() << "this CPU lacks " << kernels::levelName(c.level);
    const auto weights = c.largest ? largestWeights(size_t(c.rows * c.cols), c.groupSize)
                                   : randomValues(size_t(c.rows * c.cols), 1);
    const QuantizedMatrix w = QuantizedMatrix::quantize(weights.data(), c.rows, c.cols, c.groupSize, c.scales);
    const auto x = c.largest ? largestActivations(c.tokens, c.cols) : randomValues(size_t(c.tokens * c.cols), 2);
    kernels::QuantizedRows a;
    kernels::resize(a, c.tokens, c.cols, c.groupSize);
    kernels::quantizeRows(x.data(), 0, c.tokens, a);

    // Blocks in two calls, as the work items split them; a guard column past the rows.
    const int64_t ldy = c.rows + 1;
    auto product = [&](kernels::Level level) {
        kernels::useLevel(level);
        std::vector<float> y(size_t(c.tokens * ldy), 12345.0f);
        const int64_t half = w.blocks() / 2;
        kernels::multiply(w, 0, half, a, y.data(), ldy);
        kernels::multiply(w, half, w.blocks() - half, a, y.data(), ldy);
        return y;
    };
    const auto portable = product(kernels::Level::Portable);
    const auto vector = product(c.level);

    std::vector<float> row(size_t(c.cols));
    for (int64_t r = 0; r < c.rows; ++r) {
        w.dequantizeRow(r, row.data());
        for (int64_t t = 0; t < c.tokens; ++t) {
            // The exact product of the stored weights with the 8-bit activations.
            double exact = 0.0;
            for (int64_t k = 0; k < c.cols; ++k)
                exact += double(row[size_t(k)]) * a.values[size_t(t * c.cols + k)]
                    * a.scales[size_t(t * a.groups() + k / c.groupSize)];
            const float p = portable[size_t(t * ldy + r)];
            ASSERT_NEAR(p, exact, 1e-4 * (1.0 + std::fabs(exact))) << "row " << r << " token " << t;
            ASSERT_NEAR(vector[size_t(t * ldy + r)], p, 1e-5f * (1.0f + std::fabs(p))) << "row " << r << " token " << t;
        }
        for (int64_t t = 0; t < c.tokens; ++t)
            ASSERT_EQ(vector[size_t(t * ldy + c.rows)], 12345.0f) << "wrote past the rows";
    }
}

std::vector<KernelCase> kernelCases()
{
    std::vector<KernelCase> cases;
    for (auto level : core::vectorLevels())
        for (int64_t tokens : {1, 3, 8, 13, 70})
            cases.push_back({kernels::levelName(level) + "Tokens" + std::to_string(tokens), level, 45, 192, 64,
                             tokens % 2 ? ScaleType::BF16 : ScaleType::F16, tokens});
    cases.push_back({"Avx512Group32F32", kernels::Level::Avx512, 33, 96, 32, ScaleType::F32, 5});
    cases.push_back({"Avx512Group128", kernels::Level::Avx512, 16, 256, 128, ScaleType::BF16, 2});
    // One token reads a call's blocks in one pass: each scale size steps to the next block.
    cases.push_back({"Avx512OneTokenF32Blocks", kernels::Level::Avx512, 77, 96, 32, ScaleType::F32, 1});
    cases.push_back({"Avx512OneTokenGroup48F16Blocks", kernels::Level::Avx512, 35, 192, 48, ScaleType::F16, 1});
    cases.push_back({"Avx512LargestSumsOneToken", kernels::Level::Avx512, 40, 256, 128, ScaleType::BF16, 1, true});
    cases.push_back({"Avx2Group32F32", kernels::Level::Avx2, 33, 96, 32, ScaleType::F32, 5});
    cases.push_back({"Avx2Group128OneToken", kernels::Level::Avx2, 21, 384, 128, ScaleType::BF16, 1});
    cases.push_back({"Avx2LargestSumsOneToken", kernels::Level::Avx2, 24, 256, 128, ScaleType::F32, 1, true});
    // Groups of a run and a half, and of less than one run, of four chunks.
    cases.push_back({"Avx2Group48OneToken", kernels::Level::Avx2, 19, 192, 48, ScaleType::F16, 1});
    cases.push_back({"Avx2Group16OneToken", kernels::Level::Avx2, 17, 64, 16, ScaleType::F32, 1});
    cases.push_back({"Avx2LargestSumsGroup48OneToken", kernels::Level::Avx2, 16, 96, 48, ScaleType::BF16, 1, true});
    cases.push_back({"Avx2LargestSumsTokens6", kernels::Level::Avx2, 24, 256, 64, ScaleType::F32, 6, true});
    // Tiles of 16 tokens and the rest in tiles of 8, 4, 2 and 1; groups of two tiles; groups tiles do not take.
    cases.push_back({"AmxTokens31Group128", kernels::Level::Amx, 40, 256, 128, ScaleType::BF16, 31});
    cases.push_back({"AmxLargestSumsTokens18", kernels::Level::Amx, 24, 256, 128, ScaleType::F32, 18, true});
    cases.push_back({"AmxGroup32F32", kernels::Level::Amx, 33, 96, 32, ScaleType::F32, 5});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Levels, MatrixKernelsTest, ::testing::ValuesIn(kernelCases()),
                         [](const auto& info) { return info.param.name; });

TEST(TileKernelsTest, GiveTheAvx512FormsResultsBitForBit)
{
    if (kernels::Level::Amx > kernels::bestLevel())
        GTEST_SKIP() << "this CPU lacks AMX";
    // Every scale type, tails of tokens after the tiles of 16, a last block
    // of fewer than 16 rows and groups of one and of two tiles.
    for (const auto scales : {ScaleType::F16, ScaleType::BF16, ScaleType::F32})
        for (const int groupSize : {64, 128})
            for (const int64_t tokens : {2, 16, 47, 64, 100}) {
                const int64_t rows = 37, cols = 512;
                const auto weights = randomValues(size_t(rows * cols), 5);
                const QuantizedMatrix w = QuantizedMatrix::quantize(weights.data(), rows, cols, groupSize, scales);
                const auto x = randomValues(size_t(tokens * cols), 6);
                kernels::QuantizedRows a;
                kernels::resize(a, tokens, cols, groupSize);
                kernels::quantizeRows(x.data(), 0, tokens, a);
                auto product = [&](kernels::Level level) {
                    kernels::useLevel(level);
                    std::vector<float> y(size_t(tokens * rows));
                    kernels::multiply(w, 0, w.blocks(), a, y.data(), rows);
                    kernels::useLevel(kernels::bestLevel());
                    return y;
                };
                EXPECT_EQ(product(kernels::Level::Amx), product(kernels::Level::Avx512))
                    << "group " << groupSize << ", " << tokens << " tokens";
            }
}

TEST(ActivationQuantisationTest, EveryFormGivesTheSameValues)
{
    if (kernels::Level::Avx2 > kernels::bestLevel())
        GTEST_SKIP() << "this CPU lacks AVX2";
    // A group whose step is 1 with values halfway between steps (ties round to
    // even), a group of zeros and one of a single value.
    std::vector<float> x = randomValues(3 * 192, 4);
    x[0] = 127.0f;
    for (int i = 1; i < 64; ++i)
        x[size_t(i)] = float(i - 32) + 0.5f;
    std::fill_n(x.begin() + 64, 64, 0.0f);
    std::fill_n(x.begin() + 128, 64, 0.0f);
    x[130] = -3.0f;
    auto quantised = [&](kernels::Level level) {
        kernels::useLevel(level);
        kernels::QuantizedRows a;
        kernels::resize(a, 3, 192, 64);
        kernels::quantizeRows(x.data(), 0, 3, a);
        kernels::useLevel(kernels::bestLevel());
        return a;
    };
    const auto portable = quantised(kernels::Level::Portable);
    const auto vector = quantised(kernels::Level::Avx2);
    EXPECT_EQ(vector.values, portable.values);
    EXPECT_EQ(vector.scales, portable.scales);
    EXPECT_EQ(vector.sums, portable.sums);
}

TEST(ActivationQuantisationTest, KeepsEachGroupWithinHalfAStep)
{
    const auto x = randomValues(2 * 128, 3);
    kernels::QuantizedRows a;
    kernels::resize(a, 2, 128, 64);
    kernels::quantizeRows(x.data(), 0, 2, a);
    for (size_t i = 0; i < x.size(); ++i) {
        const float d = a.scales[i / 64];
        EXPECT_NEAR(a.values[i] * d, x[i], 0.5f * d + 1e-7f);
    }
    std::vector<float> zeros(64, 0.0f);
    kernels::resize(a, 1, 64, 64);
    kernels::quantizeRows(zeros.data(), 0, 1, a);
    EXPECT_EQ(a.scales[0], 0.0f);
    EXPECT_EQ(a.sums[0], 0.0f);
}

} // namespace
