/*
 * Plays scripted runs in place of a pipeline, one queued plan per run, first in first out. A run
 * can end early at three points: a wait on the stop token, a failed download or a failed summary.
 * Otherwise it writes audio, transcript and summary in that order, skipping what its start says is
 * already there, and saves after the transcript and again after the summary.
 */
#include "CompletingRuns.h"

#include "PromiseFiles.h"

#include "library/folder/LibraryStore.h"
#include "library/items/ProcessingStep.h"

#include <QFile>

#include <exception>

void CompletingRuns::expect(Plan plan, QByteArray audioName, QByteArray audio)
{
    m_plans.append({plan, std::move(audioName), std::move(audio)});
}

ScriptedPipelineRunner::Script CompletingRuns::script()
{
    // The lambda holds this object's address, so the object must outlive the script and its runs.
    return [this](LibraryStore& store, PipelineRunner::SaveManifest save, std::shared_ptr<VideoItem> item,
                  PipelineStart start, std::stop_token token) {
        return run(store, std::move(save), std::move(item), start, token);
    };
}

QString CompletingRuns::summaryOf(const QUuid& id)
{
    return "Summary of " + id.toString(QUuid::WithoutBraces);
}

QCoro::Task<> CompletingRuns::run(LibraryStore& store, PipelineRunner::SaveManifest save,
                                  std::shared_ptr<VideoItem> item, PipelineStart start, std::stop_token token)
{
    // Taken before anything else, so even a run that fails or hangs uses up its plan.
    const Planned planned = m_plans.isEmpty() ? Planned{} : m_plans.takeFirst();
    if (planned.plan == Plan::hang) {
        CancellableWait untilCancelled(token);
        co_await untilCancelled;
        co_return;
    }
    if (planned.plan == Plan::failDownload) {
        item->setStage(VideoItem::Stage::failed(ProcessingStep::download, "The download failed."));
        co_return;
    }
    if (start == PipelineStart::download) {
        // Only the folder goes through encodeName; the name is appended byte for byte as the plan
        // gave it.
        const QByteArray path = QFile::encodeName(store.paths().mediaURL().toLocalFile()) + '/' + planned.audioName;
        try {
            PromiseFiles::write(path, planned.audio);
        } catch (const std::exception& error) {
            item->setStage(VideoItem::Stage::failed(ProcessingStep::download, error.what()));
            co_return;
        }
        item->setAudioURL(QUrl::fromLocalFile(QFile::decodeName(path)));
    }
    if (start != PipelineStart::summarize) {
        item->setSegments({{0, 1, "Hello"}, {1, 2, "there"}});
        // The transcript is written before the item is marked persisted and saved, so the saved
        // record does not precede its file.
        store.itemFiles().writeTranscript(item->segments(), item->id());
        item->setPersisted(true);
        save();
    }
    // Reached after the save above, so a failed summary still leaves a persisted item with its
    // transcript.
    if (planned.plan == Plan::failSummary) {
        item->setStage(VideoItem::Stage::failed(ProcessingStep::summarize, "The summary failed."));
        co_return;
    }
    store.itemFiles().writeSummary(summaryOf(item->id()), item->id());
    item->setSummaryText(summaryOf(item->id()));
    item->setStage(VideoItem::Stage::ready());
    save();
}
