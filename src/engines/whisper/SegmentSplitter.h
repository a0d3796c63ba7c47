#pragma once

#include "engines/whisper/Transcript.h"
#include "engines/whisper/Vocabulary.h"

#include <span>
#include <vector>

namespace whisper {

struct WindowSegments
{
    std::vector<Segment> segments;
    /// Seconds of the window that are done; decoding goes on from there.
    float consumedSeconds = 0.0f;
};

/// Cuts a window's sampled tokens into segments at timestamp pairs. A window
/// that ends with a lone timestamp, or holds no pair, is done to its end;
/// otherwise its last, unfinished segment is dropped and the window counts as
/// done up to the last pair, so that the next window starts there. Times are
/// offset by `windowStart` and kept within the window; segments without text
/// or without length are left out.
WindowSegments splitSegments(std::span<const int32_t> tokens, const Vocabulary& vocabulary, float windowStart,
                             float windowDuration);

} // namespace whisper
