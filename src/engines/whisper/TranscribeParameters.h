#pragma once

#include "engines/whisper/Transcript.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace whisper {

/// How a recording is decoded. The defaults are the settings of every
/// transcription run of the application.
struct TranscribeParameters
{
    /// Language code ("en", "de", …); none detects the language of each window.
    std::optional<std::string> language;

    /// Sampling temperature of the first attempt; 0 decodes greedily.
    float temperature = 0.0f;
    /// Added to the temperature for each further attempt.
    float temperatureIncrement = 0.2f;
    /// Further attempts after the first one fails the checks below.
    int fallbackCount = 5;
    /// At most this many tokens are sampled per window.
    int sampleLength = 224;
    /// Tokens to choose from when sampling at a temperature above 0.
    int topK = 5;

    /// An attempt whose text compresses better than this is too repetitive.
    float compressionRatioThreshold = 2.4f;
    /// An attempt whose mean token log-probability is below this is too unsure.
    float logProbThreshold = -1.0f;
    /// An attempt whose first token's log-probability is below this is too unsure.
    float firstTokenLogProbThreshold = -1.5f;
    /// A window whose no-speech probability is above this (and whose attempt is
    /// unsure) is silence: it yields no segments and is never retried.
    float noSpeechThreshold = 0.6f;

    /// Windows decoded side by side, at most; never more than the cores.
    int concurrentWorkers = 16;
    /// Cut long audio at quiet points (otherwise every 30 s).
    bool chunkByVoiceActivity = true;
    /// A window's remainder shorter than this (seconds) is not decoded again.
    float windowClipTime = 1.0f;

    /// Seed of the sampler used at temperatures above 0.
    uint64_t seed = 0;
};

/// Everything a run tells as it goes, and its stop, handed in with the run.
/// The callbacks run on the engine's worker threads, never two at once; they
/// must return quickly.
struct TranscribeCallbacks
{
    /// Each batch of newly found segments, in time order (times from the
    /// recording's start).
    std::function<void(const std::vector<Segment>&)> onSegments;
    /// Each decoding step of a window, with the run's fraction done.
    std::function<void(const WindowProgress&)> onWindow;
    /// Once a stop is requested, every worker stops at its next step.
    std::stop_token stop;
};

} // namespace whisper
