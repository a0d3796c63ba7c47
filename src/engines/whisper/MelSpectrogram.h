#pragma once

#include "engines/whisper/ModelFile.h"

#include <span>
#include <vector>

namespace core {
class WorkerPool;
}

namespace whisper {

/// The log-mel front end: 16 kHz samples to nMel x frames features, as the
/// model was trained on: 400-sample periodic Hann windows every 160 samples
/// over the reflect-padded signal, power spectrum, the file's mel filters,
/// log10 clamped at 1e-10 and to 8 below the maximum, then (x + 4) / 4.
/// The short-time transform and the filter bank are matrix products, each
/// thread of the pool taking a run of frames. Holds scratch space: use one
/// instance per thread.
class MelSpectrogram
{
public:
    MelSpectrogram(const MelFilterBank& filters, int frames, core::WorkerPool& pool);

    int frames() const { return m_frames; }
    int bins() const { return m_filters.nMel; }

    /// `samples` fill the start of the window (at most frames x 160 of them);
    /// the rest of the window is silence. `out` becomes bins() x frames().
    void compute(std::span<const float> samples, std::vector<float>& out);

private:
    const MelFilterBank& m_filters;
    int m_frames;
    core::WorkerPool& m_pool;
    std::vector<float> m_window;  // [400] Hann window
    std::vector<float> m_basis;   // [402, 400]: 201 cosine rows, then 201 sine rows
    std::vector<float> m_padded;  // the window's samples with 200 reflected on each side
    std::vector<float> m_framed;  // [frames, 400]
    std::vector<float> m_spectrum; // [frames, 402]
    std::vector<float> m_power;   // [frames, 201]
};

} // namespace whisper
