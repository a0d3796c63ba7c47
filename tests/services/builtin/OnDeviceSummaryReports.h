#pragma once

// The on-device summariser's reports sorted by what they say.

#include "platform/WorkProgress.h"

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

/// Status reports go to `statuses`, the texts so far to `partials`.
struct Recorder {
    QList<WorkProgress>& statuses;
    QStringList& partials;

    ProgressHandler progress() const
    {
        return [&statuses = statuses](const WorkProgress& progress) { statuses.append(progress); };
    }
    TextSink text() const
    {
        return [&partials = partials](const QString& text) { partials.append(text); };
    }
};

} // namespace OnDeviceSummaryReports
