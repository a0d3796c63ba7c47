#pragma once

#include "library/runs/PipelineRunner.h"
#include "library/settings/SummaryProvider.h"
#include "services/builtin/BuiltInSummaryService.h"
#include "services/podcast/PodcastService.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class AppSettings;
class SummaryService;
class TextGenerator;
class TranscriptionService;
class VideoItem;
class YtDlpDownloader;
struct CaptionResult;

/// The job that turns one library item into a transcript and a summary:
/// captions or downloaded audio (YouTube) or the episode's audio (podcasts),
/// on-device transcription, a summary by the Summarizer over the chosen
/// provider's TextGenerator; the built-in provider's model starts loading when the
/// transcription starts. The services report their progress without knowing
/// the steps; the pipeline stamps the step and shows each report in the
/// item's stage, and their streamed text in the item's live or summary text.
/// Each step reads what it goes by from the settings once, as it starts, and
/// records that on the item; whether downloaded audio is kept is read when the
/// transcription ends. The results go into the item's fields and, through
/// the run's folder, into the item's files (each write awaited, off the main
/// thread) and the manifest. Owns the services it uses, except the downloader it is handed;
/// main thread.
class ProcessingPipeline : public QObject, public PipelineRunner
{
    Q_OBJECT
public:
    /// The services a pipeline runs with; absent ones are made with their defaults.
    struct Services {
        std::unique_ptr<PodcastService> podcastService;
        std::unique_ptr<TranscriptionService> transcriptionService;
        std::unique_ptr<SummaryService> summaryService;
        std::unique_ptr<BuiltInSummaryService> builtInSummaryService;
    };

    /// The application's pipeline: `downloader` (not owned), then a new
    /// podcast service, transcription service, summary service and on-device
    /// summary service (whose creation starts moving an older model cache).
    /// Every run reads its choices from `settings`, each step once as it starts.
    ProcessingPipeline(AppSettings& settings, YtDlpDownloader& downloader, QObject* parent = nullptr);
    ProcessingPipeline(AppSettings& settings, YtDlpDownloader& downloader, Services services,
                       QObject* parent = nullptr);
    ~ProcessingPipeline() override;

    YtDlpDownloader& downloader() const { return m_downloader; }
    PodcastService& podcastService() const { return *m_podcastService; }
    TranscriptionService& transcriptionService() const { return *m_transcriptionService; }
    SummaryService& summaryService() const { return *m_summaryService; }
    BuiltInSummaryService& builtInSummaryService() const { return *m_builtInSummaryService; }
    /// The text generator of `provider`: the one place a provider is told apart.
    TextGenerator& textGenerator(SummaryProvider provider) const;

    /// Runs the steps from `start` to the end. Never throws: a failure ends in
    /// the item's `failed` stage, a cancellation leaves the item as it was.
    QCoro::Task<> run(RunFolder folder, std::shared_ptr<VideoItem> item, PipelineStart start,
                      std::stop_token token) override;

private:
    class Run;

    AppSettings& m_settings;
    YtDlpDownloader& m_downloader;
    std::unique_ptr<PodcastService> m_podcastService;
    std::unique_ptr<TranscriptionService> m_transcriptionService;
    std::unique_ptr<SummaryService> m_summaryService;
    std::unique_ptr<BuiltInSummaryService> m_builtInSummaryService;
};
