#pragma once

// What a transcription run reported, sorted by what each report says: the
// service speaks the pipeline's progress value and hands segment batches on
// beside it.

#include "services/transcription/TranscriptionService.h"

#include <QList>
#include <QString>

struct TranscriptionReport {
    enum class Kind { downloadingModel, progress, segmentsDiscovered, liveText, extractingAudio, loadingModel, other };

    Kind kind = Kind::other;
    double fraction = 0;               ///< progress: the fraction done
    QList<TranscriptSegment> segments; ///< segmentsDiscovered
    QString text;                      ///< liveText: the window's text; downloadingModel: the status

    static TranscriptionReport of(const ProcessingProgress& progress)
    {
        TranscriptionReport report;
        if (progress.step != ProcessingStep::transcribe)
            return report;
        if (progress.partialText) {
            report.kind = Kind::liveText;
            report.text = *progress.partialText;
        } else if (progress.status == QStringLiteral("Extracting audio…")) {
            report.kind = Kind::extractingAudio;
        } else if (progress.status == QStringLiteral("Loading model…")) {
            report.kind = Kind::loadingModel;
        } else if (progress.status && progress.status->startsWith(QStringLiteral("Downloading model — "))) {
            report.kind = Kind::downloadingModel;
            report.text = *progress.status;
        } else if (progress.fraction && !progress.status) {
            report.kind = Kind::progress;
            report.fraction = *progress.fraction;
        }
        return report;
    }
    static TranscriptionReport batch(const QList<TranscriptSegment>& segments)
    {
        return {Kind::segmentsDiscovered, 0, segments, {}};
    }
};

/// Appends every report of a run to `reports`, which must outlive the run's reports.
struct TranscriptionRecorder {
    QList<TranscriptionReport>* reports;

    StepProgressHandler progress() const
    {
        return [list = reports](const ProcessingProgress& progress) { list->append(TranscriptionReport::of(progress)); };
    }
    TranscriptionService::SegmentsHandler segments() const
    {
        return [list = reports](const QList<TranscriptSegment>& batch) { list->append(TranscriptionReport::batch(batch)); };
    }
};
