/*
 * Cuts a recording into adjoining chunks that cover it without gaps. chunk measures the RMS energy
 * of each frame once, then asks cutPoint for one cut after another, each chunk starting where the
 * last one ended. It falls back to chunkEvenly when the recording needs no cut or the limit is
 * under two frames.
 */
#include "engines/whisper/VoiceActivityChunker.h"

#include <algorithm>
#include <cmath>

namespace whisper {

// A frame is a tenth of a second, 1600 samples at 16 kHz; the minimum of 1 keeps the divisions by
// m_frame valid at tiny rates.
VoiceActivityChunker::VoiceActivityChunker(int sampleRate, float energyThreshold)
    : m_frame(std::max(1, sampleRate / 10))
    , m_threshold(energyThreshold)
{
}

std::vector<AudioChunk> VoiceActivityChunker::chunk(std::span<const float> samples, int64_t maxSamples) const
{
    const int64_t total = int64_t(samples.size());
    if (total <= maxSamples || maxSamples < 2 * m_frame)
        return chunkEvenly(total, maxSamples);

    // Rounded up, so a partial last frame gets an entry too, averaged over its own length.
    std::vector<float> energies(size_t((total + m_frame - 1) / m_frame));
    for (size_t f = 0; f < energies.size(); ++f) {
        const int64_t first = int64_t(f) * m_frame;
        const int64_t last = std::min(total, first + m_frame);
        double sum = 0.0;
        for (int64_t i = first; i < last; ++i)
            sum += double(samples[size_t(i)]) * samples[size_t(i)];
        energies[f] = float(std::sqrt(sum / double(last - first)));
    }

    std::vector<AudioChunk> chunks;
    int64_t begin = 0;
    while (total - begin > maxSamples) {
        const int64_t cut = cutPoint(energies, begin, maxSamples);
        chunks.push_back({begin, cut});
        begin = cut;
    }
    chunks.push_back({begin, total});
    return chunks;
}

int64_t VoiceActivityChunker::cutPoint(const std::vector<float>& energies, int64_t begin, int64_t maxSamples) const
{
    // Whole frames inside the second half of [begin, begin + maxSamples].
    const int64_t firstFrame = (begin + maxSamples / 2 + m_frame - 1) / m_frame;
    // With begin 0, a limit of 480000 and 1600 samples per frame, frames 150 to 299 are searched;
    // a quiet run of 5 from frame 200 puts the cut at 320000 + 4000 = 324000.
    const int64_t endFrame = std::min<int64_t>(int64_t(energies.size()), (begin + maxSamples) / m_frame);
    int64_t bestStart = -1, bestLength = 0, runStart = -1;
    int64_t quietest = firstFrame;
    for (int64_t f = firstFrame; f < endFrame; ++f) {
        if (energies[size_t(f)] < energies[size_t(quietest)])
            quietest = f;
        if (energies[size_t(f)] < m_threshold) {
            if (runStart < 0)
                runStart = f;
            // Strictly longer, so the earliest of equally long pauses wins.
            if (f - runStart + 1 > bestLength) {
                bestLength = f - runStart + 1;
                bestStart = runStart;
            }
        } else {
            runStart = -1;
        }
    }
    int64_t cut;
    if (bestLength > 0)
        cut = bestStart * m_frame + bestLength * m_frame / 2;
    else if (firstFrame < endFrame)
        cut = quietest * m_frame + m_frame / 2;
    else
        cut = begin + maxSamples;
    // At least one sample past begin, so the loop in chunk ends, and never past the limit.
    return std::clamp(cut, begin + 1, begin + maxSamples);
}

std::vector<AudioChunk> VoiceActivityChunker::chunkEvenly(int64_t samples, int64_t maxSamples)
{
    std::vector<AudioChunk> chunks;
    for (int64_t begin = 0; begin < samples; begin += maxSamples)
        chunks.push_back({begin, std::min(samples, begin + maxSamples)});
    return chunks;
}

} // namespace whisper
