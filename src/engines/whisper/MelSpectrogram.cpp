/*
 * Turns one window of samples into log-mel features through precomputed tables and two matrix
 * products. The constructor builds the window and the cosine and sine rows once and sizes the
 * scratch buffers, which compute() overwrites on each call. Parts of the pool then window,
 * transform, square and filter their own frames, writing disjoint ranges of the shared buffers, so
 * no locking is needed. The last scaling depends on the maximum over the whole window, so it waits
 * until the pool has finished.
 */
#include "engines/whisper/MelSpectrogram.h"

#include "engines/core/WorkerPool.h"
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

MelSpectrogram::MelSpectrogram(const MelFilterBank& filters, int frames, core::WorkerPool& pool)
    : m_filters(filters)
    , m_frames(frames)
    , m_pool(pool)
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
            // The phase is reduced in integers before it becomes an angle, which keeps large
            // products exact: k = 200, n = 399 gives 79800 % 400 = 200, an angle of pi.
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
        // Mirrors without repeating the edge sample: i = 0 reads sample 200, i = 200 reads sample
        // 0, and j = length reads length - 2.
        int64_t j = i - pad;
        if (j < 0)
            j = -j;
        else if (j >= length)
            j = 2 * (length - 1) - j;
        m_padded[size_t(i)] = sampleAt(j);
    }

    // Each thread takes a run of frames through the transform, the power and the filters.
    const int bins = m_filters.nMel;
    out.resize(size_t(bins) * size_t(m_frames));
    const size_t parts = size_t(std::min(m_pool.threads(), m_frames));
    std::vector<float> tops(parts, -INFINITY);
    m_pool.run(parts, [&](size_t part) {
        // Integer bounds leave no gap or overlap: 10 frames in 4 parts split at 0, 2, 5, 7 and 10.
        const int begin = int(int64_t(m_frames) * int64_t(part) / int64_t(parts));
        const int end = int(int64_t(m_frames) * int64_t(part + 1) / int64_t(parts));
        for (int t = begin; t < end; ++t) {
            const float* source = m_padded.data() + size_t(t) * kHop;
            float* frame = m_framed.data() + size_t(t) * kFft;
            for (int n = 0; n < kFft; ++n)
                frame[n] = source[n] * m_window[size_t(n)];
        }
        MatMul::gemmTransposedB(end - begin, 2 * kBins, kFft, 1.0f, m_framed.data() + size_t(begin) * kFft, kFft,
                                m_basis.data(), kFft, m_spectrum.data() + size_t(begin) * 2 * kBins, 2 * kBins);
        for (int t = begin; t < end; ++t) {
            const float* s = m_spectrum.data() + size_t(t) * 2 * kBins;
            float* p = m_power.data() + size_t(t) * kBins;
            for (int k = 0; k < kBins; ++k)
                p[k] = s[k] * s[k] + s[kBins + k] * s[kBins + k];
        }
        // The result is bins x frames, so a part writes columns: it starts at column begin and
        // steps by m_frames. The filter rows are read as kBins long, which the bank's nFft must
        // match.
        MatMul::gemmTransposedB(bins, end - begin, kBins, 1.0f, m_filters.weights.data(), kBins,
                                m_power.data() + size_t(begin) * kBins, kBins, out.data() + begin, m_frames);
        float top = -INFINITY;
        for (int b = 0; b < bins; ++b) {
            for (int t = begin; t < end; ++t) {
                float& v = out[size_t(b) * size_t(m_frames) + size_t(t)];
                v = std::log10(std::max(v, 1e-10f));
                top = std::max(top, v);
            }
        }
        tops[part] = top;
    });
    const float top = *std::max_element(tops.begin(), tops.end());
    // With a maximum of 1, values below -7 are raised to -7 and the output spans -0.75 to 1.25.
    for (float& v : out)
        v = (std::max(v, top - 8.0f) + 4.0f) / 4.0f;
}

} // namespace whisper
