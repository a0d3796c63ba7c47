#include "CompletingRuns.h"

#include "PromiseFiles.h"

#include "library/items/ProcessingStep.h"

#include <QFile>

#include <exception>

void CompletingRuns::expect(Plan plan, QByteArray audioName, QByteArray audio)
{
    m_plans.append({plan, std::move(audioName), std::move(audio)});
}

ScriptedPipelineRunner::Script CompletingRuns::script()
{
    return [this](RunFolder folder, std::shared_ptr<VideoItem> item, PipelineStart start, std::stop_token token) {
        return run(std::move(folder), std::move(item), start, token);
    };
}

QString CompletingRuns::summaryOf(const QUuid& id)
{
    return "Summary of " + id.toString(QUuid::WithoutBraces);
}

QCoro::Task<> CompletingRuns::run(RunFolder folder, std::shared_ptr<VideoItem> item, PipelineStart start,
                                  std::stop_token token)
{
    const Planned planned = m_plans.isEmpty() ? Planned{} : m_plans.takeFirst();
    const QUuid id = item->id();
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
        const QByteArray path = QFile::encodeName(folder.mediaURL().toLocalFile()) + '/' + planned.audioName;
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
        QList<TranscriptSegment> segments = item->segments();
        co_await folder.writeTranscript(std::move(segments), id);
        item->setPersisted(true);
        folder.saveManifest();
    }
    if (planned.plan == Plan::failSummary) {
        item->setStage(VideoItem::Stage::failed(ProcessingStep::summarize, "The summary failed."));
        co_return;
    }
    QString summary = summaryOf(id);
    co_await folder.writeSummary(std::move(summary), id);
    item->setSummaryText(summaryOf(id));
    item->setStage(VideoItem::Stage::ready());
    folder.saveManifest();
}
