#include "engines/llm/Sampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace llm {

Sampler::Sampler(const SamplingSettings& settings)
    : m_settings(settings)
    , m_random(settings.seed ? *settings.seed : std::random_device{}())
{
}

std::vector<std::pair<int, float>> Sampler::candidates(const float* logits, int64_t count) const
{
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    const auto byLogit = [&](int a, int b) { return logits[a] > logits[b] || (logits[a] == logits[b] && a < b); };
    const int64_t keep = m_settings.topK > 0 ? std::min<int64_t>(m_settings.topK, count) : count;
    std::partial_sort(order.begin(), order.begin() + keep, order.end(), byLogit);
    order.resize(size_t(keep));
    if (m_settings.temperature <= 0.0f)
        return {{order.front(), 1.0f}};

    std::vector<std::pair<int, float>> kept;
    const float top = logits[order.front()];
    double total = 0.0;
    for (int id : order) {
        const double p = std::exp(double(logits[id] - top) / m_settings.temperature);
        kept.emplace_back(id, float(p));
        total += p;
    }
    for (auto& [id, p] : kept)
        p = float(p / total);
    if (m_settings.topP > 0.0f && m_settings.topP < 1.0f) {
        double cumulative = 0.0;
        size_t n = 0;
        while (n < kept.size() && cumulative < m_settings.topP)
            cumulative += kept[n++].second;
        kept.resize(std::max<size_t>(1, n));
    }
    if (m_settings.minP > 0.0f) {
        const float floor = kept.front().second * m_settings.minP;
        kept.erase(std::remove_if(kept.begin() + 1, kept.end(), [&](const auto& c) { return c.second < floor; }),
                   kept.end());
    }
    double sum = 0.0;
    for (const auto& c : kept)
        sum += c.second;
    for (auto& c : kept)
        c.second = float(c.second / sum);
    return kept;
}

int Sampler::sample(const float* logits, int64_t count)
{
    const auto kept = candidates(logits, count);
    if (kept.size() == 1)
        return kept.front().first;
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    double u = uniform(m_random);
    for (const auto& [id, p] : kept) {
        u -= p;
        if (u < 0.0)
            return id;
    }
    return kept.back().first;
}

} // namespace llm
