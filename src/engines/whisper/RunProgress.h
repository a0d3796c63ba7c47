#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace whisper {

/// The fraction of a run's audio that is done, kept up to date while the
/// windows of a round are in flight. A window's audio counts half once it is
/// encoded (with a large model the encoder is most of the work, with a small
/// one the decoding is) and the other half as its decoding advances (see
/// decodedSamples); a finished window counts what it consumed. The published
/// fraction never goes back, so a window that ends short of its last
/// timestamp only holds it, and it reaches 1 only when the run completes.
/// Safe to call from several threads.
class RunProgress
{
public:
    RunProgress(std::atomic<double>& published, int64_t totalSamples);

    /// A new round of `windows` windows, none encoded yet.
    void startRound(size_t windows);
    void encoded(size_t slot, int64_t windowSamples);
    /// The window's decoding stands for `samples` of its audio (decodedSamples).
    void reached(size_t slot, int64_t samples);
    /// The window is done, and with it `doneSamples` of the recording.
    void finished(size_t slot, int64_t doneSamples);
    void complete();

    /// How much of a window's audio its decoding stands for, `attemptDone`
    /// (0…1) into its attempt number `attempt` (0 for the first). The first
    /// attempt covers the window once in the first half of the decoding's
    /// share, each temperature retry covers it again in half of what is left:
    /// a retry moves on from where the attempt before it stopped, and however
    /// many retries come, the window's end is still ahead.
    static int64_t decodedSamples(int64_t windowSamples, int attempt, double attemptDone);

    static constexpr double encoderShare = 0.5;

private:
    struct InFlight
    {
        int64_t length = 0; // 0 until encoded
        int64_t reached = 0;
    };

    void publish();

    std::atomic<double>& m_published;
    const int64_t m_total;
    std::mutex m_mutex;
    std::vector<InFlight> m_windows;
    int64_t m_done = 0;
    double m_fraction = 0.0;
};

} // namespace whisper
