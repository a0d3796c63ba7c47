/*
 * Tracks how far each window of a round has come and turns that into one published fraction.
 * startRound sizes the list that encoded, reached and finished index by slot, so it must come
 * first. finished clears a window's estimate and adds its real count to the total in one locked
 * step. publish takes no lock itself and relies on its callers holding it.
 */
#include "engines/whisper/RunProgress.h"

#include <algorithm>
#include <cmath>

namespace whisper {

RunProgress::RunProgress(std::atomic<double>& published, int64_t totalSamples)
    : m_published(published)
    , m_total(totalSamples)
{
    m_published = 0.0;
}

void RunProgress::startRound(size_t windows)
{
    std::lock_guard lock(m_mutex);
    m_windows.assign(windows, {});
}

void RunProgress::encoded(size_t slot, int64_t windowSamples)
{
    std::lock_guard lock(m_mutex);
    m_windows[slot] = {std::max<int64_t>(0, windowSamples), 0};
    publish();
}

void RunProgress::reached(size_t slot, int64_t samples)
{
    std::lock_guard lock(m_mutex);
    InFlight& window = m_windows[slot];
    // Before encoded has set a length this clamps to 0, so an early call changes nothing.
    const int64_t clamped = std::clamp<int64_t>(samples, 0, window.length);
    if (clamped <= window.reached)
        return;
    window.reached = clamped;
    publish();
}

void RunProgress::finished(size_t slot, int64_t doneSamples)
{
    std::lock_guard lock(m_mutex);
    m_windows[slot] = {};
    m_done += doneSamples;
    publish();
}

int64_t RunProgress::decodedSamples(int64_t windowSamples, int attempt, double attemptDone)
{
    // Halfway through attempt 1 of 480000 samples: 0.5 + 0.25 * 0.5 = 0.625, so 300000.
    const double earlierAttempts = 1.0 - std::ldexp(1.0, -attempt);
    const double thisAttempt = std::ldexp(1.0, -(attempt + 1));
    const double covered = earlierAttempts + thisAttempt * std::clamp(attemptDone, 0.0, 1.0);
    return int64_t(std::floor(double(windowSamples) * covered));
}

void RunProgress::complete()
{
    std::lock_guard lock(m_mutex);
    m_fraction = 1.0;
    m_published = 1.0;
}

void RunProgress::publish()
{
    if (m_total <= 0)
        return;
    double samples = double(m_done);
    for (const InFlight& window : m_windows)
        samples += encoderShare * double(window.length) + (1.0 - encoderShare) * double(window.reached);
    // Audio left short by a window is decoded again, so the sum can run ahead; only the end says 1.
    constexpr double beforeTheEnd = 0.999;
    // The upper bound follows m_fraction, keeping the clamp's limits in order once complete has
    // set 1.
    m_fraction = std::clamp(samples / double(m_total), m_fraction, std::max(m_fraction, beforeTheEnd));
    m_published = m_fraction;
}

} // namespace whisper
