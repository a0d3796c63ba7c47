#pragma once

#include <QString>

#include <optional>

/// What one transcription run found beside its segments, which reach the
/// caller only as the batches it streamed: the language and the timings.
struct TranscriptionResult {
    std::optional<QString> language; // of the engine's first result
    double wallClockSeconds = 0;
    std::optional<double> audioSeconds; // the latest end among the segments; none without one

    /// "en · took 42s · 12.3x realtime".
    QString statsLine() const;
};
