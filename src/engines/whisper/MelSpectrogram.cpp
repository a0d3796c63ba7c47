#include "engines/whisper/MelSpectrogram.h"

#include "engines/whisper/MatMul.h"
#include "engines/whisper/WhisperModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace whisper {

namespace {

constexpr int kFft = WhisperModel::kFftLength;
constexpr int kHop = WhisperModel::kHopLength;
constexpr int kBins = kFft / 2 + 1;

} // namespace

MelSpectrogram::MelSpectrogram(const MelFilterBank& filters, int frames)
    : m_filters(filters)
    , m_frames(frames)
    , m_window(kFft)
    , m_basis(size_t(2 * kBins) * kFft)
    , m_padded(size_t(frames) * kHop + kFft)
    , m_framed(size_t(frames) * kFft)
    , m_spectrum(size_t(frames) * 2 * kBins)
    , m_power(size_t(frames) * kBins)
{
    const double tau = 2.0 * std::numbers::pi;
    for (int n = 0; n < kFft; ++n)
        m_window[size_t(n)] = float(0.5 - 0.5 * std::cos(tau * n / kFft));
    for (int k = 0; k < kBins; ++k) {
        for (int n = 0; n < kFft; ++n) {
            const double angle = tau * double((int64_t(k) * n) % kFft) / kFft;
            m_basis[size_t(k) * kFft + size_t(n)] = float(std::cos(angle));
            m_basis[size_t(kBins + k) * kFft + size_t(n)] = float(std::sin(angle));
        }
    }
}

void MelSpectrogram::compute(std::span<const float> samples, std::vector<float>& out)
{
    const int64_t length = int64_t(m_frames) * kHop;
    const int64_t used = std::min<int64_t>(int64_t(samples.size()), length);
    auto sampleAt = [&](int64_t i) { return i < used ? samples[size_t(i)] : 0.0f; };
    constexpr int64_t pad = kFft / 2;
    for (int64_t i = 0; i < length + 2 * pad; ++i) {
        int64_t j = i - pad;
        if (j < 0)
            j = -j;
        else if (j >= length)
            j = 2 * (length - 1) - j;
        m_padded[size_t(i)] = sampleAt(j);
    }

    for (int t = 0; t < m_frames; ++t) {
        const float* source = m_padded.data() + size_t(t) * kHop;
        float* frame = m_framed.data() + size_t(t) * kFft;
        for (int n = 0; n < kFft; ++n)
            frame[n] = source[n] * m_window[size_t(n)];
    }
    MatMul::gemmTransposedB(m_frames, 2 * kBins, kFft, 1.0f, m_framed.data(), kFft, m_basis.data(), kFft,
                            m_spectrum.data(), 2 * kBins);
    for (int t = 0; t < m_frames; ++t) {
        const float* s = m_spectrum.data() + size_t(t) * 2 * kBins;
        float* p = m_power.data() + size_t(t) * kBins;
        for (int k = 0; k < kBins; ++k)
            p[k] = s[k] * s[k] + s[kBins + k] * s[kBins + k];
    }

    const int bins = m_filters.nMel;
    out.resize(size_t(bins) * size_t(m_frames));
    MatMul::gemmTransposedB(bins, m_frames, kBins, 1.0f, m_filters.weights.data(), kBins, m_power.data(), kBins,
                            out.data(), m_frames);
    float top = -INFINITY;
    for (float& v : out) {
        v = std::log10(std::max(v, 1e-10f));
        top = std::max(top, v);
    }
    for (float& v : out)
        v = (std::max(v, top - 8.0f) + 4.0f) / 4.0f;
}

} // namespace whisper
