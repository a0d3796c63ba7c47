#include "services/pipeline/ProcessingPipeline.h"

#include "library/AppSettings.h"
#include "library/KeychainHelper.h"
#include "library/LibraryStore.h"
#include "library/Telemetry.h"
#include "library/VideoItem.h"
#include "platform/CancellationError.h"
#include "services/download/YtDlpDownloader.h"
#include "services/summary/SummaryService.h"
#include "services/transcription/TranscriptionService.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

using Stage = VideoItem::Stage;
using WeakItem = std::weak_ptr<VideoItem>;

QString messageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

// A fraction that cannot be told shows as an empty bar.
Stage stageOf(const ProcessingProgress& progress)
{
    const double fraction = progress.fraction && std::isfinite(*progress.fraction) ? *progress.fraction : 0;
    switch (progress.step) {
    case ProcessingStep::download:
        return Stage::downloading(fraction, progress.status);
    case ProcessingStep::transcribe:
        return Stage::transcribing(fraction, progress.status);
    case ProcessingStep::summarize:
        break;
    }
    return Stage::summarizing(progress.status);
}

bool isInStageOf(const VideoItem& item, ProcessingStep step)
{
    return item.stage().kind() == stageOf({.step = step}).kind();
}

// Streamed summary text reaches the item at most every 0.25 s; the first at once.
void showPartialText(VideoItem& item, const ProcessingProgress& progress, QElapsedTimer& lastSummaryText)
{
    if (progress.step != ProcessingStep::summarize) {
        item.setLiveText(*progress.partialText);
        return;
    }
    if (lastSummaryText.isValid() && lastSummaryText.elapsed() <= 250)
        return;
    lastSummaryText.start();
    item.setSummaryText(*progress.partialText);
}

} // namespace

// One run of the pipeline for one item. The item is the record of where
// processing stands; the run keeps only its audio location and current step.
class ProcessingPipeline::Run
{
public:
    Run(ProcessingPipeline& pipeline, LibraryStore& store, SaveManifest saveManifest, std::shared_ptr<VideoItem> item,
        std::stop_token token)
        : m_pipeline(pipeline), m_settings(pipeline.m_settings), m_store(store),
          m_saveManifest(std::move(saveManifest)), m_item(std::move(item)), m_token(std::move(token)),
          m_audioURL(m_item->audioURL())
    {
    }

    // The steps in their order; each one says which step comes next.
    QCoro::Task<> runFrom(PipelineStart start)
    {
        NextStep next = start;
        if (next == ProcessingStep::download)
            next = co_await download();
        if (next == ProcessingStep::transcribe)
            next = co_await transcribe();
        if (next == ProcessingStep::summarize)
            co_await summarize();
    }

    // A failure ends in the `failed` stage of the step it came from; a
    // cancellation leaves the item as it was.
    void recordFailure(const std::exception_ptr& error)
    {
        if (isCancellation(error) || m_token.stop_requested())
            return;
        const QString message = messageOf(error);
        m_item->setStage(Stage::failed(m_step, message));
        if (m_step != ProcessingStep::summarize)
            return;
        const SummaryProvider provider = m_settings.summaryProvider();
        Telemetry::capture(Telemetry::Event::summaryFailed,
                           {{QStringLiteral("reason"), message},
                            {QStringLiteral("provider"), rawValue(provider)},
                            {QStringLiteral("model"), m_settings.model(provider)}});
    }

private:
    using NextStep = std::optional<ProcessingStep>; // none: the run is over

    // The download: YouTube media or captions, a podcast episode's audio.
    QCoro::Task<NextStep> download()
    {
        m_step = ProcessingStep::download;
        switch (m_item->source().kind()) {
        case VideoItem::Source::Kind::localFile:
            break; // local files never start at the download
        case VideoItem::Source::Kind::youtube: {
            const NextStep next = co_await downloadYouTube();
            co_return next;
        }
        case VideoItem::Source::Kind::podcastEpisode:
            co_await downloadPodcastEpisode();
            co_return ProcessingStep::transcribe;
        }
        co_return std::nullopt;
    }

    // Captions when the setting asks for them (they stand in for the
    // transcription), otherwise the audio.
    QCoro::Task<NextStep> downloadYouTube()
    {
        const QString url = m_item->source().watchURL().toString(QUrl::FullyEncoded);
        if (m_settings.preferYouTubeCaptions()) {
            const std::optional<CaptionResult> captions = co_await checkCaptions(url);
            if (captions) {
                applyCaptions(*captions);
                persistArtifacts();
                co_return ProcessingStep::summarize;
            }
        }
        m_item->setStage(Stage::downloading(0));
        QString mediaFolder = m_store.mediaURL().toLocalFile();
        ProgressHandler onProgress = progressHandler();
        const DownloadResult result = co_await m_pipeline.downloader().download(
            url, std::move(mediaFolder), std::move(onProgress), m_token);
        m_item->setAudioURL(result.audioURL);
        m_audioURL = result.audioURL;
        applyDetails(result.title, result.durationSeconds, result.thumbnailURL);
        co_return ProcessingStep::transcribe;
    }

    // A failed caption fetch counts as no captions; only cancellation goes on.
    QCoro::Task<std::optional<CaptionResult>> checkCaptions(QString url)
    {
        m_item->setStage(Stage::downloading(0, QStringLiteral("Checking for captions…")));
        try {
            ProgressHandler onProgress = progressHandler();
            std::optional<CaptionResult> captions
                = co_await m_pipeline.downloader().fetchCaptions(url, std::move(onProgress), m_token);
            co_return captions;
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            throwIfCancelled(m_token);
        }
        co_return std::nullopt;
    }

    void applyCaptions(const CaptionResult& captions)
    {
        applyDetails(captions.title, captions.durationSeconds, captions.thumbnailURL);
        m_item->setSegments(captions.segments);
        m_item->setDetectedLanguage(captions.languageCode);
        m_item->setTranscriptionStats(QStringLiteral("YouTube captions"));
        m_item->setWhisperModel(std::nullopt);
    }

    // What the source told of its media; what it did not tell stays as it was.
    void applyDetails(const std::optional<QString>& title, std::optional<double> durationSeconds,
                      const std::optional<QUrl>& thumbnailURL)
    {
        if (title)
            m_item->setTitle(*title);
        if (durationSeconds)
            m_item->setDurationSeconds(durationSeconds);
        if (thumbnailURL)
            m_item->setThumbnail(VideoItem::Thumbnail::remote(*thumbnailURL));
    }

    // The catalogue's details at once, then the audio.
    QCoro::Task<> downloadPodcastEpisode()
    {
        m_item->setStage(Stage::downloading(0, QStringLiteral("Looking up episode…")));
        const VideoItem::Source source = m_item->source();
        PodcastLink::Parsed link{source.pageURL(), source.showID(), source.episodeID()};
        const PodcastEpisode episode = co_await m_pipeline.podcastService().lookupEpisode(std::move(link), m_token);
        applyDetails(episode.title, episode.durationSeconds, episode.artworkURL);
        throwIfCancelled(m_token);

        m_item->setStage(Stage::downloading(0));
        QString episodeID = source.episodeID();
        QUrl mediaFolder = m_store.mediaURL();
        ProgressHandler onProgress = progressHandler();
        const QUrl audio = co_await m_pipeline.podcastService().downloadAudio(
            episode, std::move(episodeID), std::move(mediaFolder), std::move(onProgress), m_token);
        m_item->setAudioURL(audio);
        m_audioURL = audio;
    }

    // The transcription: nothing without audio; the transcript is stored before the summary.
    QCoro::Task<NextStep> transcribe()
    {
        m_step = ProcessingStep::transcribe;
        if (!m_audioURL)
            co_return std::nullopt;
        throwIfCancelled(m_token);
        m_item->setStage(Stage::transcribing(0));
        m_item->setSegments({});
        m_item->setLiveText({});
        prepareSummarizer();
        const QString variant = m_settings.whisperModel();
        QUrl audio = *m_audioURL;
        ProgressHandler onProgress = progressHandler();
        TranscriptionService::SegmentsHandler onSegments = segmentsHandler();
        const TranscriptionResult result = co_await m_pipeline.transcriptionService().transcribe(
            std::move(audio), variant, std::nullopt, std::move(onProgress), std::move(onSegments), m_token);

        m_item->setSegments(result.segments);
        m_item->setLiveText({});
        m_item->setDetectedLanguage(result.language);
        m_item->setTranscriptionStats(result.statsLine());
        m_item->setWhisperModel(variant);
        if (!m_item->durationSeconds())
            m_item->setDurationSeconds(result.audioSeconds);

        const bool removeAudio = !m_settings.keepDownloadedAudio()
            && m_item->source().isRemote();
        persistArtifacts(removeAudio);
        co_return ProcessingStep::summarize;
    }

    // Writes the transcript and enters the item into the manifest. Downloaded
    // audio that is not kept goes only once the transcript is safely on disk,
    // so a failed write never loses both.
    void persistArtifacts(bool removeDownloadedAudio = false)
    {
        const bool written = m_store.writeTranscript(m_item->segments(), m_item->id());
        if (removeDownloadedAudio && written) {
            m_store.removeAudio(m_item->id(), m_item->audioURL());
            m_item->setAudioURL(std::nullopt);
        }
        m_item->setPersisted(true);
        writeGeneratedThumbnail();
        m_saveManifest();
    }

    void writeGeneratedThumbnail()
    {
        if (m_item->thumbnail().kind() == VideoItem::Thumbnail::Kind::generated)
            m_store.writeThumbnail(m_item->thumbnail().image(), m_item->id());
    }

    // The summary: through the summariser of the provider the settings name now.
    QCoro::Task<> summarize()
    {
        m_step = ProcessingStep::summarize;
        throwIfCancelled(m_token);
        m_item->setStage(Stage::summarizing());
        m_item->setSummaryText({});
        const SummaryProvider provider = m_settings.summaryProvider();
        m_lastSummaryText->invalidate();

        // The key store may be waiting on the user (an unlock prompt): the
        // window keeps running meanwhile.
        std::optional<QString> apiKey = co_await KeychainHelper::apiKey(provider);
        throwIfCancelled(m_token);
        // Every argument is a named value: g++ 12 mishandles temporaries inside co_await.
        SummaryRequest request{
            .title = m_item->title(),
            .segments = m_item->segments(),
            .provider = provider,
            .model = m_settings.model(provider),
            .apiKey = std::move(apiKey),
        };
        ProgressHandler onProgress = progressHandler();
        const QString summary
            = co_await m_pipeline.summarizer(provider).summarize(std::move(request), std::move(onProgress), m_token);

        m_item->setSummaryText(summary);
        m_item->setSummaryProvider(rawValue(provider));
        m_item->setSummaryModel(m_settings.model(provider));
        m_store.writeSummary(summary, m_item->id());
        writeGeneratedThumbnail();
        m_saveManifest();
        m_item->setStage(Stage::ready());
    }

    // The on-device model loads while the audio is transcribed; the load
    // belongs to the summariser, so neither the end of the transcription nor a
    // cancelled item stops it.
    void prepareSummarizer()
    {
        const SummaryProvider provider = m_settings.summaryProvider();
        m_pipeline.summarizer(provider).prepare(m_settings.model(provider));
    }

    // The one adapter of every service's reports. It holds the item weakly
    // and acts only while the item is still in the reporting step's stage, so
    // late reports are dropped.
    ProgressHandler progressHandler() const
    {
        return [weak = WeakItem(m_item), lastSummaryText = m_lastSummaryText](const ProcessingProgress& progress) {
            const auto item = weak.lock();
            if (!item || !isInStageOf(*item, progress.step))
                return;
            if (progress.partialText)
                showPartialText(*item, progress, *lastSummaryText);
            else
                item->setStage(stageOf(progress));
        };
    }

    // Each batch is sorted into the item's segments by start time as it arrives.
    TranscriptionService::SegmentsHandler segmentsHandler() const
    {
        return [weak = WeakItem(m_item)](const QList<TranscriptSegment>& batch) {
            const auto item = weak.lock();
            if (item && isInStageOf(*item, ProcessingStep::transcribe))
                item->appendSegments(batch);
        };
    }

    ProcessingPipeline& m_pipeline;
    const AppSettings& m_settings;
    LibraryStore& m_store;
    SaveManifest m_saveManifest;
    std::shared_ptr<VideoItem> m_item;
    std::stop_token m_token;
    std::optional<QUrl> m_audioURL;
    ProcessingStep m_step = ProcessingStep::download;
    // When streamed summary text last reached the item; invalid: the distant past.
    std::shared_ptr<QElapsedTimer> m_lastSummaryText = std::make_shared<QElapsedTimer>();
};

ProcessingPipeline::ProcessingPipeline(AppSettings& settings, YtDlpDownloader& downloader, QObject* parent)
    : ProcessingPipeline(settings, downloader, Services{}, parent)
{
}

ProcessingPipeline::ProcessingPipeline(AppSettings& settings, YtDlpDownloader& downloader, Services services,
                                       QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_downloader(downloader)
    , m_podcastService(services.podcastService ? std::move(services.podcastService)
                                               : std::make_unique<PodcastService>())
    , m_transcriptionService(services.transcriptionService ? std::move(services.transcriptionService)
                                                           : std::make_unique<TranscriptionService>())
    , m_summaryService(services.summaryService ? std::move(services.summaryService)
                                               : std::make_unique<SummaryService>(settings))
    , m_builtInSummaryService(services.builtInSummaryService ? std::move(services.builtInSummaryService)
                                                             : std::make_unique<BuiltInSummaryService>(settings))
{
}

ProcessingPipeline::~ProcessingPipeline() = default;

Summarizer& ProcessingPipeline::summarizer(SummaryProvider provider) const
{
    if (provider == SummaryProvider::builtin)
        return *m_builtInSummaryService;
    return *m_summaryService;
}

QCoro::Task<> ProcessingPipeline::run(LibraryStore& store, SaveManifest saveManifest, std::shared_ptr<VideoItem> item,
                                      PipelineStart start, std::stop_token token)
{
    Run run(*this, store, std::move(saveManifest), std::move(item), std::move(token));
    try {
        co_await run.runFrom(start);
    } catch (...) {
        run.recordFailure(std::current_exception());
    }
}
