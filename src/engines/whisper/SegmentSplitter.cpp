/*
 * Splits a window's tokens into timed text segments and reports how much audio they account for.
 * Cuts fall between adjacent timestamps; without one, the whole window becomes a single segment.
 * Tokens after the last cut yield no segment, and consumedSeconds stops at the timestamp before
 * them.
 */
#include "engines/whisper/SegmentSplitter.h"

#include <algorithm>

namespace whisper {

namespace {

bool hasVisibleText(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c != ' ' && c != '\t' && c != '\n'; });
}

} // namespace

WindowSegments splitSegments(std::span<const int32_t> tokens, const Vocabulary& vocabulary, float windowStart,
                             float windowDuration)
{
    WindowSegments out;
    const size_t n = tokens.size();
    auto isTimestamp = [&](size_t i) { return vocabulary.isTimestamp(tokens[i]); };
    auto seconds = [&](size_t i) { return std::clamp(vocabulary.timestampSeconds(tokens[i]), 0.0f, windowDuration); };
    auto addSegment = [&](float start, float end, std::span<const int32_t> part) {
        std::string text = vocabulary.text(part);
        if (end > start && hasVisibleText(text))
            out.segments.push_back({windowStart + start, windowStart + end, std::move(text)});
    };

    // With tokens 0.0, a, 2.0, 2.0, b, 4.0 the cuts are 3 and, thanks to this ending, 6, giving
    // segments 0–2 and 2–4.
    const bool singleTimestampEnding = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);
    std::vector<size_t> cuts; // a segment ends before each cut
    for (size_t i = 1; i < n; ++i) {
        if (isTimestamp(i - 1) && isTimestamp(i))
            cuts.push_back(i);
    }

    if (cuts.empty()) {
        float end = windowDuration;
        for (size_t i = n; i-- > 0;) {
            if (isTimestamp(i)) {
                // Only the last timestamp counts; if it is 0, the segment keeps the full window as
                // its end.
                if (seconds(i) > 0.0f)
                    end = seconds(i);
                break;
            }
        }
        addSegment(0.0f, end, tokens);
        out.consumedSeconds = windowDuration;
        return out;
    }

    if (singleTimestampEnding)
        cuts.push_back(n);
    size_t first = 0;
    float previousEnd = 0.0f;
    for (size_t cut : cuts) {
        const std::span<const int32_t> part = tokens.subspan(first, cut - first);
        // A part without an opening timestamp starts where the previous one ended.
        const float start = isTimestamp(first) ? seconds(first) : previousEnd;
        const float end = isTimestamp(cut - 1) ? seconds(cut - 1) : start;
        addSegment(start, end, part);
        previousEnd = end;
        first = cut;
    }
    out.consumedSeconds = singleTimestampEnding ? windowDuration : seconds(first - 1);
    if (out.consumedSeconds <= 0.0f)
        out.consumedSeconds = windowDuration; // never decode the same audio again
    return out;
}

} // namespace whisper
