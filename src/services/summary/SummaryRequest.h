#pragma once

#include "library/SummaryProvider.h"
#include "library/TranscriptSegment.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

/// What one summary is written from, and who hears of its progress.
struct SummaryRequest {
    /// Receives "Summarizing part i of n…" before each part, nothing before the merge.
    using StatusHandler = std::function<void(const std::optional<QString>&)>;
    /// Receives the whole text received so far of the request that becomes the summary.
    using PartialHandler = std::function<void(const QString&)>;

    QString title;
    QList<TranscriptSegment> segments;
    /// Never builtin: that one summarises on this computer.
    SummaryProvider provider = SummaryProvider::claude;
    QString model;
    std::optional<QString> apiKey;
    StatusHandler onStatus;
    PartialHandler onPartial;
};
