#include "engines/whisper/TimestampRules.h"

#include "engines/whisper/Sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace whisper {

void applyTimestampRules(std::span<float> logits, std::span<const int32_t> sampled, const Vocabulary& vocabulary)
{
    constexpr float kMasked = -std::numeric_limits<float>::infinity();
    const size_t size = logits.size();
    const size_t endOfText = size_t(vocabulary.endOfText());
    const size_t begin = size_t(vocabulary.timestampBegin());
    auto mask = [&](size_t from, size_t to) { std::fill(logits.begin() + std::ptrdiff_t(std::min(from, size)), logits.begin() + std::ptrdiff_t(std::min(to, size)), kMasked); };

    mask(size_t(vocabulary.startOfTranscript()), begin);

    const size_t n = sampled.size();
    const bool lastWasTimestamp = n >= 1 && vocabulary.isTimestamp(sampled[n - 1]);
    const bool penultimateWasTimestamp = n < 2 || vocabulary.isTimestamp(sampled[n - 2]);
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp)
            mask(begin, size); // a pair just closed: text must follow
        else
            mask(0, endOfText); // a lone timestamp: another timestamp or the end
    }

    const auto lastTimestamp = std::find_if(sampled.rbegin(), sampled.rend(),
                                            [&](int32_t t) { return vocabulary.isTimestamp(t); });
    if (lastTimestamp != sampled.rend()) {
        const size_t last = size_t(*lastTimestamp);
        mask(begin, (lastWasTimestamp && !penultimateWasTimestamp) ? last : last + 1);
    }

    if (n == 0)
        mask(0, begin);

    // Timestamps win when their summed probability beats every text token's
    // (both sides share the normaliser, so it cancels).
    const std::span<const float> all(logits);
    const size_t split = std::min(begin, size);
    const float timestampMass = logSumExp(all.subspan(split));
    const float bestText = *std::max_element(all.begin(), all.begin() + std::ptrdiff_t(split));
    if (!std::isinf(timestampMass) && timestampMass > bestText)
        mask(0, begin);

    if (std::all_of(logits.begin(), logits.end(), [](float v) { return std::isinf(v) && v < 0; }))
        logits[endOfText] = 0.0f; // nothing left: end the text
}

} // namespace whisper
