#pragma once

#include "platform/tasks/WorkProgress.h"
#include "services/summary/SummaryRequest.h"
#include "services/summary/TextGenerator.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <stop_token>

/// Writes the summary of a transcript over any provider's TextGenerator:
/// the prompts, the split of a long transcript into parts and the merge of
/// their notes are decided here, once for every provider (the texts and the
/// split rule are SummaryPrompts').
///
///     Summarizer summarizer(generator);
///     QString text = co_await summarizer.summarize(request, onProgress, onText, token);
///
/// `generator` must outlive every summary. Main thread.
class Summarizer
{
public:
    explicit Summarizer(TextGenerator& generator);

    /// The finished summary text (untrimmed, possibly empty). `onProgress`
    /// receives the model's readying and "Summarizing part 1 of 3…" (none
    /// for the summary itself); `onText` the summary's text so far (the
    /// notes of the parts are not shown). Throws the provider's errors or
    /// CancellationError.
    QCoro::Task<QString> summarize(SummaryRequest request, ProgressHandler onProgress, TextSink onText,
                                   std::stop_token token);

private:
    QCoro::Task<QString> write(const SummaryRequest& request, const ProgressHandler& onProgress,
                               const TextSink& onText, std::stop_token token);
    QCoro::Task<QString> writeInParts(const SummaryRequest& request, const QList<QList<TranscriptSegment>>& parts,
                                      const ProgressHandler& onProgress, const TextSink& onText,
                                      std::stop_token token);

    TextGenerator& m_generator;
};
