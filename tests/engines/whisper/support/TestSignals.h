#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace whisper::test {

/// A voiced-sounding test signal at 16 kHz: a few harmonics of a gliding
/// pitch with noise, `seconds` long.
inline std::vector<float> toneBurst(double seconds, double pitch = 180.0, uint64_t seed = 7)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<float> samples(size_t(seconds * 16000));
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000.0;
        phase += 2.0 * std::numbers::pi * (pitch * (1.0 + 0.2 * std::sin(2.0 * t))) / 16000.0;
        const double voice = 0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase);
        samples[i] = float(voice) + noise(random);
    }
    return samples;
}

inline std::vector<float> silence(double seconds)
{
    return std::vector<float>(size_t(seconds * 16000), 0.0f);
}

inline void append(std::vector<float>& to, const std::vector<float>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

/// 7 s: speech, a pause, more speech, a pause, speech.
inline std::vector<float> phrasesWithPauses()
{
    std::vector<float> audio = toneBurst(1.6, 150);
    append(audio, silence(0.3));
    append(audio, toneBurst(2.5, 220, 3));
    append(audio, silence(0.4));
    append(audio, toneBurst(2.2, 120, 5));
    return audio;
}

} // namespace whisper::test
