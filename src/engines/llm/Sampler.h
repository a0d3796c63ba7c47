#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace llm {

/// How the next token is chosen from the logits.
struct SamplingSettings
{
    float temperature = 0.7f; // 0 picks the most likely token
    float topP = 0.8f;        // 1 keeps every token
    int topK = 20;            // 0 keeps every token
    float minP = 0.0f;        // 0 keeps every token
    std::optional<uint64_t> seed;
};

/// Samples a token: the top-k logits are kept, scaled by 1 / temperature and
/// turned into probabilities; then the smallest set of most likely tokens
/// whose probabilities reach top-p is kept, then those below min-p times the
/// most likely one are dropped, and one token is drawn from what remains.
class Sampler
{
public:
    explicit Sampler(const SamplingSettings& settings);

    int sample(const float* logits, int64_t count);

    /// The tokens the filters keep and their renormalised probabilities, most
    /// likely first (what sample draws from).
    std::vector<std::pair<int, float>> candidates(const float* logits, int64_t count) const;

private:
    SamplingSettings m_settings;
    std::mt19937_64 m_random;
};

} // namespace llm
