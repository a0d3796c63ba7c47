#pragma once

// The on-device summariser's reports sorted by what they say.

#include "services/pipeline/ProcessingProgress.h"

#include <QList>
#include <QStringList>

namespace OnDeviceSummaryReports {

enum class Kind { downloadingModel, summarizingPart, loadingModel, generating, other };

inline Kind kindOf(const ProcessingProgress& progress)
{
    if (progress.step != ProcessingStep::summarize || progress.partialText || progress.fraction)
        return Kind::other;
    if (!progress.status)
        return Kind::generating;
    if (*progress.status == QStringLiteral("Loading model…"))
        return Kind::loadingModel;
    if (progress.status->startsWith(QStringLiteral("Downloading model — ")))
        return Kind::downloadingModel;
    if (progress.status->startsWith(QStringLiteral("Summarizing part ")))
        return Kind::summarizingPart;
    return Kind::other;
}

/// Status reports go to `statuses`, partial texts to `partials`.
inline ProgressHandler recorder(QList<ProcessingProgress>& statuses, QStringList& partials)
{
    return [&statuses, &partials](const ProcessingProgress& progress) {
        if (progress.partialText)
            partials.append(*progress.partialText);
        else
            statuses.append(progress);
    };
}

} // namespace OnDeviceSummaryReports
