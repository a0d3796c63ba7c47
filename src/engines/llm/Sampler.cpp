#include "engines/llm/Sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace llm {

Sampler::Sampler(const SamplingSettings& settings)
    : m_settings(settings)
    , m_random(settings.seed ? *settings.seed : std::random_device{}())
{
}

namespace {

/// The ids of the `keep` largest logits, largest first, ties to the lower id.
std::vector<int> largestIds(const float* logits, int64_t count, int64_t keep)
{
    const auto byLogit = [&](int64_t a, int64_t b) {
        return logits[a] > logits[b] || (logits[a] == logits[b] && a < b);
    };
    std::vector<int> order;
    if (keep * 64 >= count) {
        order.resize(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        std::partial_sort(order.begin(), order.begin() + keep, order.end(), byLogit);
        order.resize(size_t(keep));
        return order;
    }
    // A few of a whole vocabulary: one pass that keeps them in order, without
    // an index of the vocabulary to sort (this runs on one thread per token
    // while the others wait). A later id that only equals the last kept logit
    // ranks after it, so it is not taken.
    // Runs of logits none of which passes the last kept one are skipped with
    // one vectorised test.
    constexpr int64_t kRun = 64;
    order.reserve(size_t(keep) + 1);
    float last = -std::numeric_limits<float>::infinity();
    for (int64_t first = 0; first < count; first += kRun) {
        const int64_t end = std::min(count, first + kRun);
        if (int64_t(order.size()) == keep && end - first == kRun) {
            int passing = 0;
            for (int64_t i = 0; i < kRun; ++i)
                passing += logits[first + i] > last ? 1 : 0;
            if (passing == 0)
                continue;
        }
        for (int64_t i = first; i < end; ++i) {
            if (int64_t(order.size()) == keep && !(logits[i] > last))
                continue;
            order.insert(std::upper_bound(order.begin(), order.end(), i, byLogit), int(i));
            if (int64_t(order.size()) > keep)
                order.pop_back();
            last = logits[order.back()];
        }
    }
    return order;
}

} // namespace

std::vector<std::pair<int, float>> Sampler::candidates(const float* logits, int64_t count) const
{
    const int64_t keep = m_settings.topK > 0 ? std::min<int64_t>(m_settings.topK, count) : count;
    const std::vector<int> order = largestIds(logits, count, keep);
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
