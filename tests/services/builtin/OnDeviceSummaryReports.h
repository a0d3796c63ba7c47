#pragma once

// The on-device summariser's reports sorted by what they say.

#include "platform/tasks/WorkProgress.h"

#include <QList>
#include <QStringList>

namespace OnDeviceSummaryReports {

enum class Kind { downloadingModel, summarizingPart, loadingModel, generating, other };

inline Kind kindOf(const WorkProgress& progress)
{
    if (progress.fraction)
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

/// Status reports go to `statuses`.
inline ProgressHandler recorder(QList<WorkProgress>& statuses)
{
    return [&statuses](const WorkProgress& progress) { statuses.append(progress); };
}

/// The texts so far go to `partials`.
inline TextSink textRecorder(QStringList& partials)
{
    return [&partials](const QString& text) { partials.append(text); };
}

} // namespace OnDeviceSummaryReports
