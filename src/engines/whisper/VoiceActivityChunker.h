#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace whisper {

/// A stretch of the recording, in samples: [begin, end).
struct AudioChunk
{
    int64_t begin = 0;
    int64_t end = 0;
};

/// Cuts a recording into chunks of at most `maxSamples`, each cut placed in a
/// pause: the middle of the longest run of quiet 100 ms frames (RMS energy
/// below a threshold) in the second half of the chunk's span, or the quietest
/// frame there when no frame is quiet. Recordings no longer than `maxSamples`
/// stay whole.
class VoiceActivityChunker
{
public:
    explicit VoiceActivityChunker(int sampleRate, float energyThreshold = 0.02f);

    std::vector<AudioChunk> chunk(std::span<const float> samples, int64_t maxSamples) const;

    /// Cuts every `maxSamples` without looking at the audio.
    static std::vector<AudioChunk> chunkEvenly(int64_t samples, int64_t maxSamples);

private:
    int64_t cutPoint(const std::vector<float>& energies, int64_t begin, int64_t maxSamples) const;

    int64_t m_frame;
    float m_threshold;
};

} // namespace whisper
