/*
 * Chooses a token from logits and adds up log probabilities. The candidate list and random
 * generator live on between calls, so a draw depends on the draws before it, and one Sampler must
 * not be used by two threads at once.
 */
#include "engines/whisper/Sampler.h"

#include "engines/whisper/RowKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace whisper {

Sampler::Sampler(int topK, uint64_t seed)
    : m_topK(std::max(1, topK))
    , m_random(seed)
{
}

int32_t Sampler::pick(std::span<const float> logits, float temperature)
{
    const auto best = std::max_element(logits.begin(), logits.end());
    if (temperature <= 0.0f)
        return int32_t(best - logits.begin());

    m_candidates.resize(logits.size());
    std::iota(m_candidates.begin(), m_candidates.end(), 0);
    const size_t k = std::min<size_t>(size_t(m_topK), logits.size());
    std::partial_sort(m_candidates.begin(), m_candidates.begin() + std::ptrdiff_t(k), m_candidates.end(),
                      [&](int32_t a, int32_t b) { return logits[size_t(a)] > logits[size_t(b)]; });
    std::vector<double> weights(k);
    for (size_t i = 0; i < k; ++i) {
        const float logit = logits[size_t(m_candidates[i])];
        // Measured from the best logit, weights stay at or below 1: logits 2 and 1 at temperature
        // 0.5 give 1 and 0.135.
        weights[i] = std::isinf(logit) ? 0.0 : std::exp(double(logit - *best) / temperature);
    }
    std::discrete_distribution<size_t> draw(weights.begin(), weights.end());
    return m_candidates[draw(m_random)];
}

float logSumExp(std::span<const float> values)
{
    if (values.empty())
        return -std::numeric_limits<float>::infinity();
    const float top = *std::max_element(values.begin(), values.end());
    // Going on with an infinite top would compute inf - inf, which is NaN.
    if (std::isinf(top))
        return top;
    // exp(-inf - top) is 0 (the vector form clamps it to exp(-87), which is as good as 0 here).
    return top + std::log(kernels::sumExpShifted(values.data(), top, int64_t(values.size())));
}

} // namespace whisper
