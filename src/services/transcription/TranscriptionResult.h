#pragma once

#include "library/items/TranscriptSegment.h"

#include <QList>
#include <QString>

#include <optional>

/// What one transcription run produced.
struct TranscriptionResult {
    QList<TranscriptSegment> segments; // ordered by start time
    std::optional<QString> language;   // of the engine's first result
    double wallClockSeconds = 0;
    std::optional<double> audioSeconds; // end of the last segment

    /// "en · took 42s · 12.3x realtime".
    QString statsLine() const;
};
