#pragma once

#include "platform/WorkProgress.h"
#include "services/summary/SummaryRequest.h"

#include <QCoroTask>
#include <QString>

#include <stop_token>

/// Writes the summary of a transcript: the one face of every provider, the
/// remote ones (SummaryService) and the on-device model
/// (BuiltInSummaryService). The pipeline only picks one by the provider.
class Summarizer
{
public:
    virtual ~Summarizer() = default;

    /// Starts readying `model` for a summary that will follow, so that the
    /// wait overlaps the work before it; nothing for a remote provider.
    virtual void prepare(const QString& model) { (void)model; }

    /// The finished summary text (untrimmed, possibly empty). `onProgress`
    /// receives the status ("Summarizing part 1 of 3…", none for the summary
    /// itself) and `onText` the text written so far, on the main thread
    /// while the summary runs. Throws the provider's errors or
    /// CancellationError.
    virtual QCoro::Task<QString> summarize(SummaryRequest request, ProgressHandler onProgress, TextSink onText,
                                           std::stop_token token) = 0;
};
