/*
 * Checks the sampler on a ten-token distribution whose probabilities halve from token to token, so
 * the outcome of each filter can be worked out by hand. The parameterised cases compare the kept
 * ids, in their order, and the sum of their probabilities. The other tests cover how often kept
 * tokens are drawn, top-k over a large vocabulary full of ties, and repeatability from a seed. The
 * settings come from one helper that fixes the seed.
 */
#include "engines/llm/Sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <random>

using namespace llm;

namespace {

// Logits whose probabilities at temperature 1 are 0.5, 0.25, 0.125, ... by id order 4, 2, 7, 0, ...
const std::vector<float> kLogits = [] {
    // Ids left out of the order below keep -30, a weight near 1e-13: too small to disturb the
    // sums, yet still present when no filter is on.
    std::vector<float> l(10, -30.0f);
    const int order[] = {4, 2, 7, 0, 9, 1};
    // The weights are 1, 1/2, ... 1/32 and sum to 63/32, so the real probabilities are about
    // 0.508, 0.254 and 0.127, slightly above the round figures.
    for (int i = 0; i < 6; ++i)
        l[size_t(order[i])] = -float(i) * std::log(2.0f);
    return l;
}();

struct FilterCase
{
    std::string name;
    SamplingSettings settings;
    std::vector<int> kept;
};

class SamplerFilterTest : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(SamplerFilterTest, KeepsTheExpectedTokens)
{
    const Sampler sampler(GetParam().settings);
    const auto candidates = sampler.candidates(kLogits.data(), int64_t(kLogits.size()));
    std::vector<int> ids;
    float total = 0.0f;
    for (const auto& [id, p] : candidates) {
        ids.push_back(id);
        total += p;
    }
    // Compares the order too: largest probability first, and equal ones by lower id, as 3, 5, 6, 8
    // in the unfiltered case.
    EXPECT_EQ(ids, GetParam().kept);
    EXPECT_NEAR(total, 1.0f, 1e-5f);
}

SamplingSettings settings(float temperature, float topP, int topK, float minP)
{
    SamplingSettings s;
    s.temperature = temperature;
    s.topP = topP;
    s.topK = topK;
    s.minP = minP;
    s.seed = 1;
    return s;
}

// Top-k 0, top-p 1 and min-p 0 each leave their filter off. Min-p is a share of the largest
// probability: at 0.3 the second token (ratio 0.5) stays and the third (0.25) goes. At temperature
// 0.5 the ratio between neighbours becomes 1/4, so two tokens hold about 0.94 and pass top-p 0.8;
// at 0.7 they hold about 0.86.
INSTANTIATE_TEST_SUITE_P(
    Filters, SamplerFilterTest,
    ::testing::Values(
        FilterCase{"GreedyAtTemperatureZero", settings(0.0f, 0.8f, 20, 0.0f), {4}},
        FilterCase{"TopKAlone", settings(1.0f, 1.0f, 3, 0.0f), {4, 2, 7}},
        FilterCase{"NoFilters", settings(1.0f, 1.0f, 0, 0.0f), {4, 2, 7, 0, 9, 1, 3, 5, 6, 8}},
        // 0.5 + 0.25 reaches 0.75 only with the third token.
        FilterCase{"TopPKeepsTheSmallestSetReachingIt", settings(1.0f, 0.8f, 0, 0.0f), {4, 2, 7}},
        FilterCase{"TopPStopsOnceReached", settings(1.0f, 0.7f, 0, 0.0f), {4, 2}},
        // A low temperature sharpens the distribution before top-p.
        FilterCase{"TemperatureBeforeTopP", settings(0.5f, 0.8f, 0, 0.0f), {4, 2}},
        FilterCase{"MinPDropsTheUnlikely", settings(1.0f, 1.0f, 0, 0.3f), {4, 2}},
        FilterCase{"TheEngineSettings", settings(0.7f, 0.8f, 20, 0.0f), {4, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(SamplerTest, DrawsInProportionToTheKeptProbabilities)
{
    // Tokens 4 and 2 hold about 0.762 together, which reaches 0.75, so they alone remain, rescaled
    // to 2/3 and 1/3.
    Sampler sampler(settings(1.0f, 0.75f, 0, 0.0f));
    std::map<int, int> counts;
    for (int i = 0; i < 6000; ++i)
        ++counts[sampler.sample(kLogits.data(), int64_t(kLogits.size()))];
    ASSERT_EQ(counts.size(), 2u);
    // One standard deviation of this share over 6000 draws is about 0.006, so the tolerance is
    // nearly five of them.
    EXPECT_NEAR(counts[4] / 6000.0, 2.0 / 3.0, 0.03);
}

TEST(SamplerTest, TopKOfAWholeVocabularyKeepsTheLargestInOrderWithTiesToTheLowerId)
{
    // Logits of a few values only, so that many tie, some at the edge of the top k.
    std::mt19937 random(5);
    // 401 levels over 151936 ids put about 379 ids on each level. Dividing by 16 is exact in a
    // float, so equal levels stay exact ties.
    std::uniform_int_distribution<int> level(0, 400);
    std::vector<float> logits(151936);
    for (float& l : logits)
        l = float(level(random)) / 16.0f;
    logits[151935] = 100.0f; // the largest last
    std::vector<int> sorted(logits.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    // The stable sort leaves equal logits in the ascending order iota gave them, which is the tie
    // rule expected of the sampler.
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) { return logits[size_t(a)] > logits[size_t(b)]; });
    for (const int topK : {1, 20, 500}) {
        const auto candidates = Sampler(settings(1.0f, 1.0f, topK, 0.0f)).candidates(logits.data(), int64_t(logits.size()));
        std::vector<int> ids;
        for (const auto& c : candidates)
            ids.push_back(c.first);
        EXPECT_EQ(ids, std::vector<int>(sorted.begin(), sorted.begin() + topK)) << "top-k " << topK;
    }
}

TEST(SamplerTest, TheSameSeedDrawsTheSameTokens)
{
    // Two separate samplers advance in step, so a difference in any of the 50 draws shows.
    Sampler a(settings(1.0f, 1.0f, 0, 0.0f)), b(settings(1.0f, 1.0f, 0, 0.0f));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(a.sample(kLogits.data(), 10), b.sample(kLogits.data(), 10));
}

} // namespace
