#include "services/pipeline/ProcessingPipeline.h"

#include "library/folder/LibraryStore.h"
#include "library/items/VideoItem.h"
#include "library/settings/AppSettings.h"
#include "library/settings/KeychainHelper.h"
#include "library/settings/Telemetry.h"
#include "platform/tasks/CancellationError.h"
#include "services/download/YtDlpDownloader.h"
#include "services/summary/Summarizer.h"
#include "services/summary/SummaryService.h"
#include "services/summary/SummaryServiceError.h"
#include "services/transcription/TranscriptionService.h"

#include <cmath>

namespace {

using Stage = VideoItem::Stage;
using WeakItem = std::weak_ptr<VideoItem>;

// The key a summary request carries. Only a key store that answered "no key"
// lets the provider ask the user to add one: a key it holds but did not give
// out (locked, dismissed, unreachable) or that is not text is said as such.
std::optional<QString> keyForRequest(const SecretReading& reading, SummaryProvider provider)
{
    switch (reading.state()) {
    case SecretReading::State::readable:
        return reading.text();
    case SecretReading::State::absent:
        return std::nullopt;
    case SecretReading::State::unreadable:
        throw SummaryServiceError::apiKeyNotText(displayName(provider));
    case SecretReading::State::unanswered:
        break;
    }
    throw SummaryServiceError::apiKeyNotGiven(displayName(provider));
}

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

// The step's stage showing a service's report; a fraction that cannot be
// told shows as an empty bar.
Stage stageOf(ProcessingStep step, const WorkProgress& progress)
{
    const double fraction = progress.fraction && std::isfinite(*progress.fraction) ? *progress.fraction : 0;
    switch (step) {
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
    return item.stage().kind() == stageOf(step, {}).kind();
}

// What the transcription goes by, read from the settings once as it starts.
// Whether the downloaded audio stays is not among it: that is read when the
// transcription ends, so a change made while it runs still counts.
struct TranscriptionChoice {
    QString speechModel;

    static TranscriptionChoice read(const AppSettings& settings) { return {settings.whisperModel()}; }
};

// What the summary goes by, read from the settings once as it starts: the
// summariser, its request, what the item records and what a failure reports
// all follow it, whatever the settings say meanwhile.
struct SummaryChoice {
    SummaryProvider provider = SummaryProvider::builtin;
    QString model;
    QString localServerURL;
    std::optional<QUrl> localChatEndpoint;
    SummaryPromptSettings prompts;

    static SummaryChoice read(const AppSettings& settings)
    {
        const SummaryProvider provider = settings.summaryProvider();
        return {provider, settings.model(provider), settings.localServerURL(),
                settings.localServerEndpoint(QStringLiteral("chat/completions")), SummaryPromptSettings(settings)};
    }
};

} // namespace

// One run of the pipeline for one item. The item is the record of where
// processing stands, its audio field included; the run keeps only its
// current step and what that step goes by.
class ProcessingPipeline::Run
{
public:
    Run(ProcessingPipeline& pipeline, LibraryStore& store, SaveManifest saveManifest, std::shared_ptr<VideoItem> item,
        std::stop_token token)
        : m_pipeline(pipeline), m_settings(pipeline.m_settings), m_store(store),
          m_saveManifest(std::move(saveManifest)), m_item(std::move(item)), m_token(std::move(token))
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
        Telemetry::capture(Telemetry::Event::summaryFailed,
                           {{QStringLiteral("reason"), message},
                            {QStringLiteral("provider"), rawValue(m_summary.provider)},
                            {QStringLiteral("model"), m_summary.model}});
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
        QString mediaFolder = m_store.paths().mediaURL().toLocalFile();
        ProgressHandler onProgress = progressHandler(ProcessingStep::download);
        const DownloadResult result = co_await m_pipeline.downloader().download(
            url, std::move(mediaFolder), std::move(onProgress), m_token);
        m_item->setAudioURL(result.audioURL);
        applyDetails(result.title, result.durationSeconds, result.thumbnailURL);
        co_return ProcessingStep::transcribe;
    }

    // A failed caption fetch counts as no captions; only cancellation goes on.
    QCoro::Task<std::optional<CaptionResult>> checkCaptions(QString url)
    {
        m_item->setStage(Stage::downloading(0, QStringLiteral("Checking for captions…")));
        try {
            ProgressHandler onProgress = progressHandler(ProcessingStep::download);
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
        QUrl mediaFolder = m_store.paths().mediaURL();
        ProgressHandler onProgress = progressHandler(ProcessingStep::download);
        const QUrl audio = co_await m_pipeline.podcastService().downloadAudio(
            episode, std::move(episodeID), std::move(mediaFolder), std::move(onProgress), m_token);
        m_item->setAudioURL(audio);
    }

    // The transcription of the item's audio: nothing without it; the
    // transcript is stored before the summary.
    QCoro::Task<NextStep> transcribe()
    {
        m_step = ProcessingStep::transcribe;
        const std::optional<QUrl> audio = m_item->audioURL();
        if (!audio)
            co_return std::nullopt;
        throwIfCancelled(m_token);
        const TranscriptionChoice choice = TranscriptionChoice::read(m_settings);
        m_item->setStage(Stage::transcribing(0));
        m_item->setSegments({});
        m_item->setLiveText({});
        prepareSummarizer();
        ProgressHandler onProgress = progressHandler(ProcessingStep::transcribe);
        TextSink onLiveText = liveTextSink();
        TranscriptionService::SegmentsHandler onSegments = segmentsHandler();
        const TranscriptionResult result = co_await m_pipeline.transcriptionService().transcribe(
            *audio, choice.speechModel, std::nullopt, std::move(onProgress), std::move(onLiveText),
            std::move(onSegments), m_token);

        m_item->setSegments(result.segments);
        m_item->setLiveText({});
        m_item->setDetectedLanguage(result.language);
        m_item->setTranscriptionStats(result.statsLine());
        m_item->setWhisperModel(choice.speechModel);
        if (!m_item->durationSeconds())
            m_item->setDurationSeconds(result.audioSeconds);

        const bool removeAudio = !m_settings.keepDownloadedAudio() && m_item->source().isRemote();
        persistArtifacts(removeAudio);
        co_return ProcessingStep::summarize;
    }

    // Writes the transcript and enters the item into the manifest. Downloaded
    // audio that is not kept goes only once the transcript is safely on disk,
    // so a failed write never loses both.
    void persistArtifacts(bool removeDownloadedAudio = false)
    {
        const bool written = m_store.itemFiles().writeTranscript(m_item->segments(), m_item->id());
        if (removeDownloadedAudio && written) {
            m_store.pruning().removeAudio(m_item->id(), m_item->audioURL());
            m_item->setAudioURL(std::nullopt);
        }
        m_item->setPersisted(true);
        writeGeneratedThumbnail();
        m_saveManifest();
    }

    // Once the item is in the manifest; a frame the file's probe finds only
    // later is written when the summary is.
    void writeGeneratedThumbnail()
    {
        if (m_thumbnailWritten || m_item->thumbnail().kind() != VideoItem::Thumbnail::Kind::generated)
            return;
        m_store.itemFiles().writeThumbnail(m_item->thumbnail().image(), m_item->id());
        m_thumbnailWritten = true;
    }

    // The summary: through the summariser of the provider the settings name
    // as it starts, recorded as it was asked for.
    QCoro::Task<> summarize()
    {
        m_step = ProcessingStep::summarize;
        m_summary = SummaryChoice::read(m_settings);
        throwIfCancelled(m_token);
        m_item->setStage(Stage::summarizing());
        m_item->setSummaryText({});

        // The key store may be waiting on the user (an unlock prompt): the
        // window keeps running meanwhile.
        const SecretReading reading = co_await KeychainHelper::apiKeyReading(m_summary.provider);
        throwIfCancelled(m_token);
        std::optional<QString> apiKey = keyForRequest(reading, m_summary.provider);
        // Every argument is a named value: g++ 12 mishandles temporaries inside co_await.
        SummaryRequest request{
            .title = m_item->title(),
            .segments = m_item->segments(),
            .model = {.name = m_summary.model,
                      .apiKey = std::move(apiKey),
                      .localServerURL = m_summary.localServerURL,
                      .localChatEndpoint = m_summary.localChatEndpoint},
            .prompts = m_summary.prompts,
        };
        ProgressHandler onProgress = progressHandler(ProcessingStep::summarize);
        TextSink onText = summaryTextSink();
        Summarizer summarizer(m_pipeline.textGenerator(m_summary.provider));
        const QString summary
            = co_await summarizer.summarize(std::move(request), std::move(onProgress), std::move(onText), m_token);

        m_item->setSummaryText(summary);
        m_item->setSummaryProvider(rawValue(m_summary.provider));
        m_item->setSummaryModel(m_summary.model);
        m_store.itemFiles().writeSummary(summary, m_item->id());
        writeGeneratedThumbnail();
        m_saveManifest();
        m_item->setStage(Stage::ready());
    }

    // The on-device model loads while the audio is transcribed; the load
    // belongs to the summariser, so neither the end of the transcription nor a
    // cancelled item stops it.
    void prepareSummarizer()
    {
        const SummaryChoice likely = SummaryChoice::read(m_settings);
        m_pipeline.textGenerator(likely.provider).prepare(likely.model);
    }

    // Hands a service's report on to the item while the item is still in the
    // stage of `step`, so late reports are dropped. Holds the item weakly.
    template<typename Report, typename Apply>
    std::function<void(const Report&)> whileInStage(ProcessingStep step, Apply apply) const
    {
        return [weak = WeakItem(m_item), step, apply](const Report& report) {
            const auto item = weak.lock();
            if (item && isInStageOf(*item, step))
                apply(*item, report);
        };
    }

    // Stamps the step on a service's progress: the report becomes the step's stage.
    ProgressHandler progressHandler(ProcessingStep step) const
    {
        return whileInStage<WorkProgress>(
            step, [step](VideoItem& item, const WorkProgress& progress) { item.setStage(stageOf(step, progress)); });
    }

    TextSink liveTextSink() const
    {
        return whileInStage<QString>(ProcessingStep::transcribe,
                                     [](VideoItem& item, const QString& text) { item.setLiveText(text); });
    }

    TextSink summaryTextSink() const
    {
        return whileInStage<QString>(ProcessingStep::summarize,
                                     [](VideoItem& item, const QString& text) { item.streamSummaryText(text); });
    }

    // Each batch is sorted into the item's segments by start time as it arrives.
    TranscriptionService::SegmentsHandler segmentsHandler() const
    {
        return whileInStage<QList<TranscriptSegment>>(
            ProcessingStep::transcribe,
            [](VideoItem& item, const QList<TranscriptSegment>& batch) { item.appendSegments(batch); });
    }

    ProcessingPipeline& m_pipeline;
    const AppSettings& m_settings;
    LibraryStore& m_store;
    SaveManifest m_saveManifest;
    std::shared_ptr<VideoItem> m_item;
    std::stop_token m_token;
    ProcessingStep m_step = ProcessingStep::download;
    SummaryChoice m_summary;
    bool m_thumbnailWritten = false;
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
                                               : std::make_unique<SummaryService>())
    , m_builtInSummaryService(services.builtInSummaryService ? std::move(services.builtInSummaryService)
                                                             : std::make_unique<BuiltInSummaryService>())
{
}

ProcessingPipeline::~ProcessingPipeline() = default;

TextGenerator& ProcessingPipeline::textGenerator(SummaryProvider provider) const
{
    switch (provider) {
    case SummaryProvider::claude:
        return m_summaryService->anthropic();
    case SummaryProvider::openai:
        return m_summaryService->openAI();
    case SummaryProvider::gemini:
        return m_summaryService->gemini();
    case SummaryProvider::openrouter:
        return m_summaryService->openRouter();
    case SummaryProvider::local:
        return m_summaryService->localServer();
    case SummaryProvider::builtin:
        break;
    }
    return *m_builtInSummaryService;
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
