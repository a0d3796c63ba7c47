/*
 * Runs a summary from start to finish over one generator: ready() first, then the writing, then
 * finish(). write() chooses between a single prompt with the whole transcript and writeInParts(),
 * which makes notes of each part in turn and merges them with a last prompt. Only the prompt that
 * yields the summary gets the caller's text sink.
 */
#include "services/summary/Summarizer.h"

#include "platform/tasks/CancellationError.h"
#include "services/summary/SummaryPrompts.h"

#include <optional>

Summarizer::Summarizer(TextGenerator& generator)
    : m_generator(generator)
{
}

QCoro::Task<QString> Summarizer::summarize(SummaryRequest request, ProgressHandler onProgress, TextSink onText,
                                           std::stop_token token)
{
    // Stands outside the try, so finish() is called only after a ready() that succeeded.
    co_await m_generator.ready(request.model, onProgress, token);
    QString summary;
    try {
        summary = co_await write(request, onProgress, onText, token);
    } catch (...) {
        // Failure and cancellation both pass through here, so the generator is finished before the
        // error travels on.
        m_generator.finish();
        throw;
    }
    m_generator.finish();
    co_return summary;
}

// The references point into summarize()'s frame, which stays alive while it awaits this.
QCoro::Task<QString> Summarizer::write(const SummaryRequest& request, const ProgressHandler& onProgress,
                                       const TextSink& onText, std::stop_token token)
{
    // Empty when the generator takes transcripts whole or chunks() returns no split; both lead to
    // the single prompt.
    const std::optional<QList<QList<TranscriptSegment>>> parts = m_generator.writesInParts()
        ? SummaryPrompts::chunks(request.prompts, request.segments)
        : std::nullopt;
    if (parts) {
        QString summary = co_await writeInParts(request, *parts, onProgress, onText, token);
        co_return summary;
    }
    if (m_generator.readiesWithStatus())
        report(onProgress, WorkProgress::busy(std::nullopt));
    TextPrompt prompt{SummaryPrompts::systemPrompt(request.prompts),
                      SummaryPrompts::singlePassPrompt(request.prompts, request.title, request.segments),
                      TextLength::summary};
    QString summary = co_await m_generator.generate(request.model, std::move(prompt), onText, token);
    co_return summary;
}

QCoro::Task<QString> Summarizer::writeInParts(const SummaryRequest& request,
                                              const QList<QList<TranscriptSegment>>& parts,
                                              const ProgressHandler& onProgress, const TextSink& onText,
                                              std::stop_token token)
{
    const int count = int(parts.size());
    // An empty sink stands in for the caller's while notes are written.
    const TextSink notesNotShown;
    QStringList notes;
    // Counts from 1 for the status and the prompt; with three parts, "part 1 of 3" reads
    // parts.at(0).
    for (int index = 1; index <= count; ++index) {
        throwIfCancelled(token);
        report(onProgress, WorkProgress::busy(QStringLiteral("Summarizing part %1 of %2\u2026").arg(index).arg(count)));
        TextPrompt prompt{SummaryPrompts::systemPrompt(request.prompts),
                          SummaryPrompts::partPrompt(request.prompts, index, count,
                                                     SummaryPrompts::transcriptText(parts.at(index - 1))),
                          TextLength::notes};
        // Awaited one at a time, so the notes keep the transcript's order for the merge.
        notes.append(co_await m_generator.generate(request.model, std::move(prompt), notesNotShown, token));
    }

    // The token may have been stopped during the last part, after the loop's own check.
    throwIfCancelled(token);
    // Replaces the last "Summarizing part…" status with a busy state that has no text.
    report(onProgress, WorkProgress::busy(std::nullopt));
    TextPrompt prompt{SummaryPrompts::systemPrompt(request.prompts),
                      SummaryPrompts::mergePrompt(request.prompts, request.title, notes), TextLength::summary};
    QString summary = co_await m_generator.generate(request.model, std::move(prompt), onText, token);
    co_return summary;
}
