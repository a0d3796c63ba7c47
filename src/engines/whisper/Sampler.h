#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace whisper {

/// Picks the next token from logits: the most likely at temperature 0,
/// otherwise a draw from the softmax of logits / temperature over the top k.
class Sampler
{
public:
    Sampler(int topK, uint64_t seed);

    int32_t pick(std::span<const float> logits, float temperature);

private:
    int m_topK;
    std::mt19937_64 m_random;
    std::vector<int32_t> m_candidates;
};

/// log(sum(exp(x))) over a range; -inf when every value is -inf.
float logSumExp(std::span<const float> values);

} // namespace whisper
