// Attention over the 8-bit cache: each vector form against the portable one
// and against softmax attention over the cache's stored values in doubles.
#include "engines/llm/AttentionKernels.h"
#include "engines/llm/KvCache.h"
#include "engines/llm/MatrixKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace llm;

namespace {

// Runs kernels::attend at a chosen instruction level and checks it against softmax attention
// recomputed in doubles. A test fills a cache with random keys and values, passes one tile of
// query lanes through the kernel, then rebuilds each lane's expected output from the cache's own
// quantised rows. Using the stored values rather than the original floats keeps the cache's
// rounding out of the comparison. That rounding is checked on its own by the KvCache test at the
// end.
struct AttentionCase
{
    std::string name;
    kernels::Level level;
    int headDim;
    int64_t positions;
    int lanes;
};

class AttentionKernelsTest : public ::testing::TestWithParam<AttentionCase>
{
protected:
    // The level is set through a free function and not passed to attend, so a case that changed it
    // has to put the best one back. TearDown also runs after a failed assertion, so the next test
    // does not inherit the level.
    void TearDown() override { kernels::useLevel(kernels::bestLevel()); }
};

TEST_P(AttentionKernelsTest, MatchesSoftmaxAttentionOverTheStoredValues)
{
    const AttentionCase& c = GetParam();
    // Levels are ordered, so a case above the best one for this CPU is skipped before any of its
    // instructions run.
    if (c.level > kernels::bestLevel())
        GTEST_SKIP() << "this CPU lacks " << kernels::levelName(c.level);
    BufferPool pool;
    KvCache cache(2, 2, c.headDim, 64, pool);
    cache.reserve(c.positions);
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> k(size_t(c.positions * 2 * c.headDim)), v(k.size());
    for (float& x : k)
        x = 2.0f * normal(random);
    for (float& x : v)
        x = normal(random);
    // Both heads are filled, and index 1, 1 is read later rather than 0, 0, so a kernel that
    // ignored either index would read other rows.
    for (int h = 0; h < 2; ++h)
        cache.store(1, h, 0, c.positions, k.data(), v.data());
    cache.setLength(c.positions);

    constexpr int lanes = kernels::QueryTile::kLanes;
    // Queries and outputs are interleaved: element d of a lane lies at d * lanes + lane. The
    // stride stays kLanes even when a case uses fewer lanes, and the unused lanes stay zero.
    std::vector<float> queries(size_t(lanes * c.headDim), 0.0f), output(queries.size()), scratch(queries.size() * 2);
    kernels::QueryTile tile;
    tile.headDim = c.headDim;
    tile.lanes = c.lanes;
    tile.queries = queries.data();
    tile.output = output.data();
    for (int lane = 0; lane < c.lanes; ++lane) {
        // Each lane attends to keys 0 up to its own last key. With 300 positions lane 0 ends at
        // 299, lane 1 at 292 and lane 15 at 194; with one position the modulo gives 0 for each
        // lane.
        tile.lastKey[lane] = c.positions - 1 - (lane * 7) % c.positions;
        for (int d = 0; d < c.headDim; ++d)
            queries[size_t(d * lanes + lane)] = 0.3f * normal(random);
    }
    kernels::useLevel(c.level);
    kernels::attend(tile, cache, 1, 1, scratch.data());

    for (int lane = 0; lane < c.lanes; ++lane) {
        std::vector<double> weights;
        double top = -1e300;
        for (int64_t j = 0; j <= tile.lastKey[lane]; ++j) {
            const KvCache::Row key = cache.key(1, 1, j);
            double s = 0.0;
            // Each group of elements has its own scale and bias: with groups of 64, element 70
            // uses entry 1.
            for (int d = 0; d < c.headDim; ++d)
                s += double(queries[size_t(d * lanes + lane)])
                    * (key.scale[d / cache.groupSize()] * key.q[d] + key.bias[d / cache.groupSize()]);
            weights.push_back(s);
            top = std::max(top, s);
        }
        // Subtracting the top score makes the largest weight exp(0) = 1, so exp cannot overflow
        // and the ratios stay the same. The assignment inside the sum also replaces each score by
        // its weight.
        double total = 0.0;
        for (double& w : weights)
            total += (w = std::exp(w - top));
        for (int d = 0; d < c.headDim; ++d) {
            double expected = 0.0;
            for (size_t j = 0; j < weights.size(); ++j) {
                const KvCache::Row value = cache.value(1, 1, int64_t(j));
                expected += weights[j] / total
                    * (value.scale[d / cache.groupSize()] * value.q[d] + value.bias[d / cache.groupSize()]);
            }
            ASSERT_NEAR(output[size_t(d * lanes + lane)], expected, 2e-5) << "lane " << lane << " element " << d;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, AttentionKernelsTest,
    ::testing::Values(AttentionCase{"PortableManyBlocks", kernels::Level::Portable, 64, 70, 16},
                      AttentionCase{"Avx512ManyBlocks", kernels::Level::Avx512, 128, 300, 16},
                      AttentionCase{"Avx512FewLanes", kernels::Level::Avx512, 64, 37, 3},
                      AttentionCase{"Avx512OneKey", kernels::Level::Avx512, 32, 1, 4},
                      AttentionCase{"Avx512FourLanesLongHead", kernels::Level::Avx512, 128, 300, 4},
                      AttentionCase{"Avx512FiveLanes", kernels::Level::Avx512, 64, 70, 5},
                      AttentionCase{"Avx512SixLanes", kernels::Level::Avx512, 128, 45, 6},
                      AttentionCase{"Avx512PartlyFilledTile", kernels::Level::Avx512, 64, 37, 9},
                      AttentionCase{"Avx512OneKeyFullTile", kernels::Level::Avx512, 32, 1, 16},
                      AttentionCase{"Avx2ManyBlocks", kernels::Level::Avx2, 128, 300, 16},
                      AttentionCase{"Avx2FewLanes", kernels::Level::Avx2, 64, 37, 3},
                      AttentionCase{"Avx2OneKey", kernels::Level::Avx2, 32, 1, 4},
                      AttentionCase{"Avx2HeadOf40", kernels::Level::Avx2, 40, 45, 9}),
    [](const auto& info) { return info.param.name; });

TEST(KvCacheTest, StoresEachGroupWithinHalfAStep)
{
    BufferPool pool;
    KvCache cache(1, 1, 128, 64, pool);
    cache.reserve(300); // two blocks
    std::vector<float> k(300 * 128), v(300 * 128);
    for (size_t i = 0; i < k.size(); ++i) {
        k[i] = std::sin(float(i)) * 3.0f;
        v[i] = std::cos(float(i) * 0.7f);
    }
    cache.store(0, 0, 0, 300, k.data(), v.data());
    for (int64_t p : {0, 255, 256, 299}) {
        const KvCache::Row key = cache.key(0, 0, p);
        // Rounding to the nearest step is off by at most half a step, and the step is the group's
        // scale; the extra 1e-6 allows for float arithmetic.
        for (int d = 0; d < 128; ++d)
            ASSERT_NEAR(key.scale[d / 64] * key.q[d] + key.bias[d / 64], k[size_t(p * 128 + d)],
                        0.5f * key.scale[d / 64] + 1e-6f);
    }
    EXPECT_GT(cache.bytes(), 0u);
    EXPECT_EQ(pool.activeBytes(), cache.bytes());
}

} // namespace
