#pragma once

#include "library/SummaryProvider.h"
#include "library/TranscriptSegment.h"

#include <QList>
#include <QString>

#include <optional>

/// What one summary is written from.
struct SummaryRequest {
    QString title;
    QList<TranscriptSegment> segments;
    SummaryProvider provider = SummaryProvider::claude;
    /// The provider's model; for the built-in provider, the model's hub id.
    QString model;
    /// Read only by the providers that take a key.
    std::optional<QString> apiKey;
};
