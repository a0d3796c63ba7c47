/*
 * Picks the latest step a failed item can resume from, trying summary, then transcription, then
 * download, and words the messages from that same choice. The public `start` passes the step
 * recorded in the item's stage, while `unfinishedSummaryMessage` passes `summarize` itself, so its
 * text does not depend on the current stage.
 */
#include "library/items/RetryPlan.h"

#include "library/items/VideoItem.h"

#include <QFileInfo>

namespace {

bool fileExists(const std::optional<QUrl>& url)
{
    return url && QFileInfo::exists(url->toLocalFile());
}

} // namespace

std::optional<PipelineStart> RetryPlan::start(const VideoItem& item)
{
    return start(item, item.stage().failedStep());
}

std::optional<PipelineStart> RetryPlan::start(const VideoItem& item, ProcessingStep failedStep)
{
    const bool hasTranscript = !item.segments().isEmpty() || item.needsArtifactLoad();
    if (failedStep == ProcessingStep::summarize && hasTranscript)
        return PipelineStart::summarize;
    // A failed summary with an empty, already loaded transcript also lands here: with its audio on
    // disk it gives `transcribe`, not `summarize`.
    if (fileExists(item.audioURL()))
        return PipelineStart::transcribe;
    if (item.source().isRemote())
        return PipelineStart::download;
    return std::nullopt;
}

QString RetryPlan::unfinishedSummaryMessage(const VideoItem& item)
{
    const std::optional<PipelineStart> retry = start(item, ProcessingStep::summarize);
    if (retry == PipelineStart::summarize)
        return QStringLiteral(
            "The summary didn't finish. Retry re-runs only the summary — the transcript is already saved.");
    // A saved transcript without a word: there is nothing to summarise.
    const QString unfinished = QStringLiteral("The summary didn't finish, and the saved transcript is empty. ");
    if (retry == PipelineStart::transcribe)
        return unfinished + QStringLiteral("Retry transcribes the recording again.");
    if (retry == PipelineStart::download)
        return unfinished + QStringLiteral("Retry downloads the recording again.");
    // `start` gave nothing, so the source is local and no audio file was found.
    return unfinished + fileGoneMessage();
}

QString RetryPlan::fileGoneMessage()
{
    return QStringLiteral("The original file is no longer at its old location.");
}
