#include "services/pipeline/ProcessingPipeline.h"

#include "library/AppSettings.h"
#include "library/ByteCountText.h"
#include "library/Telemetry.h"
#include "library/VideoLibrary.h"
#include "platform/CancellationError.h"
#include "platform/MainThread.h"
#include "services/download/DownloadService.h"
#include "services/summary/SummaryService.h"
#include "services/transcription/TranscriptionService.h"

#include <QFileInfo>

#include <algorithm>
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

bool stageIs(const VideoItem& item, Stage::Kind kind)
{
    return item.stage().kind() == kind;
}

QString modelDownloadDetail(double fraction)
{
    const double percent = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) * 100.0 : 0.0;
    return QStringLiteral("Downloading model — %1%").arg(static_cast<int>(std::trunc(percent)));
}

QString fileSizeText(qint64 bytes)
{
    return ByteCountText::text(std::max<qint64>(bytes, 0));
}

std::optional<QString> onDeviceSummaryDetail(const BuiltInSummaryEvent& event)
{
    switch (event.kind) {
    case BuiltInSummaryEvent::Kind::downloadingModel:
        if (event.totalBytes >= 1)
            return QStringLiteral("Downloading model — %1 of %2")
                .arg(fileSizeText(event.completedBytes), fileSizeText(event.totalBytes));
        return QStringLiteral("Downloading model — %1").arg(fileSizeText(event.completedBytes));
    case BuiltInSummaryEvent::Kind::summarizingPart:
        return QStringLiteral("Summarizing part %1 of %2…").arg(event.index).arg(event.count);
    case BuiltInSummaryEvent::Kind::loadingModel:
        return QStringLiteral("Loading model…");
    case BuiltInSummaryEvent::Kind::generating:
        break;
    }
    return std::nullopt;
}

} // namespace

// One run of the pipeline for one item. The item is the record of where
// processing stands; the run keeps only its audio location and current step.
class ProcessingPipeline::Run
{
public:
    Run(ProcessingPipeline& pipeline, VideoLibrary& library, std::shared_ptr<VideoItem> item, std::stop_token token)
        : m_pipeline(pipeline), m_settings(pipeline.m_settings), m_library(library), m_item(std::move(item)),
          m_token(std::move(token)), m_audioURL(m_item->audioURL())
    {
    }

    QCoro::Task<> execute(PipelineStart start)
    {
        try {
            co_await runFrom(start);
        } catch (...) {
            recordFailure(std::current_exception());
        }
    }

private:
    QCoro::Task<> runFrom(PipelineStart start)
    {
        switch (start) {
        case PipelineStart::summarize:
            co_await summarize(true);
            co_return;
        case PipelineStart::transcribe:
            co_await transcribe();
            co_return;
        case PipelineStart::download:
            break;
        }
        switch (m_item->source().kind()) {
        case VideoItem::Source::Kind::localFile:
            co_return; // local files never start at the download
        case VideoItem::Source::Kind::youtube:
            co_await downloadYouTube();
            co_return;
        case VideoItem::Source::Kind::podcastEpisode:
            co_await downloadPodcastEpisode();
            co_return;
        }
    }

    // Step D: captions when the setting asks for them, otherwise the audio.
    QCoro::Task<> downloadYouTube()
    {
        m_step = ProcessingStep::download;
        const QString url = m_item->source().watchURL().toString(QUrl::FullyEncoded);
        if (m_settings.preferYouTubeCaptions()) {
            const std::optional<CaptionResult> captions = co_await checkCaptions(url);
            if (captions) {
                applyCaptions(*captions);
                persistArtifacts();
                throwIfCancelled(m_token);
                co_await summarize(false);
                co_return;
            }
        }
        m_item->setStage(Stage::downloading(0));
        QString mediaFolder = m_library.store()->mediaURL().toLocalFile();
        DownloadEventHandler onEvent = downloadHandler();
        const DownloadResult result = co_await m_pipeline.downloadService().download(
            url, std::move(mediaFolder), std::move(onEvent), m_token);
        m_item->setAudioURL(result.audioURL);
        m_audioURL = result.audioURL;
        if (result.title)
            m_item->setTitle(*result.title);
        if (result.durationSeconds)
            m_item->setDurationSeconds(result.durationSeconds);
        if (result.thumbnailURL)
            m_item->setThumbnail(VideoItem::Thumbnail::remote(*result.thumbnailURL));
        co_await transcribe();
    }

    // A failed caption fetch counts as no captions; only cancellation goes on.
    QCoro::Task<std::optional<CaptionResult>> checkCaptions(QString url)
    {
        m_item->setStage(Stage::downloading(0, QStringLiteral("Checking for captions…")));
        try {
            DownloadEventHandler onEvent = captionHandler();
            std::optional<CaptionResult> captions
                = co_await m_pipeline.downloadService().fetchCaptions(url, std::move(onEvent), m_token);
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
        if (captions.title)
            m_item->setTitle(*captions.title);
        if (captions.durationSeconds)
            m_item->setDurationSeconds(captions.durationSeconds);
        if (captions.thumbnailURL)
            m_item->setThumbnail(VideoItem::Thumbnail::remote(*captions.thumbnailURL));
        m_item->setSegments(captions.segments);
        m_item->setDetectedLanguage(captions.languageCode);
        m_item->setTranscriptionStats(QStringLiteral("YouTube captions"));
        m_item->setWhisperModel(std::nullopt);
    }

    // The podcast download step: the catalogue's details at once, then the audio.
    QCoro::Task<> downloadPodcastEpisode()
    {
        m_step = ProcessingStep::download;
        m_item->setStage(Stage::downloading(0, QStringLiteral("Looking up episode…")));
        const VideoItem::Source source = m_item->source();
        PodcastLink::Parsed link{source.pageURL(), source.showID(), source.episodeID()};
        const PodcastEpisode episode = co_await m_pipeline.podcastService().lookupEpisode(std::move(link), m_token);
        m_item->setTitle(episode.title);
        if (episode.durationSeconds)
            m_item->setDurationSeconds(episode.durationSeconds);
        if (episode.artworkURL)
            m_item->setThumbnail(VideoItem::Thumbnail::remote(*episode.artworkURL));
        throwIfCancelled(m_token);

        m_item->setStage(Stage::downloading(0));
        QString episodeID = source.episodeID();
        QUrl mediaFolder = m_library.store()->mediaURL();
        PodcastService::Progress onProgress = episodeProgressHandler();
        const QUrl audio = co_await m_pipeline.podcastService().downloadAudio(
            episode, std::move(episodeID), std::move(mediaFolder), std::move(onProgress), m_token);
        m_item->setAudioURL(audio);
        m_audioURL = audio;
        co_await transcribe();
    }

    // Step T.
    QCoro::Task<> transcribe()
    {
        m_step = ProcessingStep::transcribe;
        if (!m_audioURL)
            co_return;
        throwIfCancelled(m_token);
        m_item->setStage(Stage::transcribing(0));
        m_item->setSegments({});
        m_item->setLiveText({});
        preloadOnDeviceModel();
        const QString variant = m_settings.whisperModel();
        QUrl audio = *m_audioURL;
        TranscriptionService::EventHandler onEvent = transcriptionHandler();
        const TranscriptionResult result = co_await m_pipeline.transcriptionService().transcribe(
            std::move(audio), variant, std::nullopt, std::move(onEvent), m_token);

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
        throwIfCancelled(m_token);
        co_await summarize(false);
    }

    // Writes the transcript and enters the item into the manifest. Downloaded
    // audio that is not kept goes only once the transcript is safely on disk,
    // so a failed write never loses both.
    void persistArtifacts(bool removeDownloadedAudio = false)
    {
        LibraryStore& store = *m_library.store();
        const bool written = store.writeTranscript(m_item->segments(), m_item->id());
        if (removeDownloadedAudio && written) {
            store.removeAudio(m_item->audioURL());
            m_item->setAudioURL(std::nullopt);
        }
        m_item->setPersisted(true);
        if (m_item->thumbnail().kind() == VideoItem::Thumbnail::Kind::generated)
            store.writeThumbnail(m_item->thumbnail().image(), m_item->id());
        m_library.save();
    }

    // Step S.
    QCoro::Task<> summarize(bool startedHere)
    {
        m_step = ProcessingStep::summarize;
        if (startedHere)
            throwIfCancelled(m_token);
        m_item->setStage(Stage::summarizing());
        m_item->setSummaryText({});
        const SummaryProvider provider = m_settings.summaryProvider();
        m_lastSummaryUpdate.invalidate();

        // Every argument is a named value: g++ 12 mishandles temporaries inside co_await.
        QString summary;
        if (provider == SummaryProvider::builtin) {
            summary = co_await summarizeOnDevice();
        } else {
            SummaryRequest request{
                .title = m_item->title(),
                .segments = m_item->segments(),
                .provider = provider,
                .model = m_settings.model(provider),
                .apiKey = m_settings.apiKey(provider),
                .onStatus = statusHandler(),
                .onPartial = partialHandler(),
            };
            QString text = co_await m_pipeline.summaryService().summarize(std::move(request), m_token);
            summary = std::move(text);
        }

        m_item->setSummaryText(summary);
        m_item->setSummaryProvider(rawValue(provider));
        m_item->setSummaryModel(m_settings.model(provider));
        LibraryStore& store = *m_library.store();
        store.writeSummary(summary, m_item->id());
        if (m_item->thumbnail().kind() == VideoItem::Thumbnail::Kind::generated)
            store.writeThumbnail(m_item->thumbnail().image(), m_item->id());
        m_library.save();
        m_item->setStage(Stage::ready());
    }

    // The model loads while the audio is transcribed; the load belongs to the
    // summariser, so neither the end of the transcription nor a cancelled
    // item stops it.
    void preloadOnDeviceModel()
    {
        if (m_settings.summaryProvider() == SummaryProvider::builtin)
            m_pipeline.builtInSummaryService().modelTask(m_settings.model(SummaryProvider::builtin));
    }

    QCoro::Task<QString> summarizeOnDevice()
    {
        QString title = m_item->title();
        QList<TranscriptSegment> segments = m_item->segments();
        QString model = m_settings.model(SummaryProvider::builtin);
        BuiltInSummaryService::EventHandler onEvent = onDeviceSummaryHandler();
        BuiltInSummaryService::PartialHandler onPartial = partialHandler();
        QString text = co_await m_pipeline.builtInSummaryService().summarize(
            std::move(title), std::move(segments), std::move(model), std::move(onEvent), std::move(onPartial), m_token);
        co_return text;
    }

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

    // Progress handlers: each holds the item weakly and acts only while the
    // item is still in the stage its step set, so late reports are dropped.

    DownloadEventHandler downloadHandler() const
    {
        return [weak = WeakItem(m_item)](const DownloadEvent& event) {
            const auto item = weak.lock();
            if (!item || !stageIs(*item, Stage::Kind::downloading))
                return;
            switch (event.kind) {
            case DownloadEvent::Kind::progress:
                item->setStage(Stage::downloading(std::isfinite(event.fraction) ? event.fraction : 0));
                break;
            case DownloadEvent::Kind::fetchingBinary:
                item->setStage(Stage::downloading(0, QStringLiteral("Getting yt-dlp…")));
                break;
            case DownloadEvent::Kind::updating:
                item->setStage(Stage::downloading(0, QStringLiteral("Updating yt-dlp…")));
                break;
            }
        };
    }

    // Reports come on the download's own thread; each is applied on the main thread.
    PodcastService::Progress episodeProgressHandler() const
    {
        return [weak = WeakItem(m_item)](std::optional<double> fraction) {
            postToMainThread([weak, fraction] {
                const auto item = weak.lock();
                if (!item || !stageIs(*item, Stage::Kind::downloading))
                    return;
                if (fraction && std::isfinite(*fraction))
                    item->setStage(Stage::downloading(std::clamp(*fraction, 0.0, 1.0)));
                else
                    item->setStage(Stage::downloading(0, QStringLiteral("Downloading…")));
            });
        };
    }

    BuiltInSummaryService::EventHandler onDeviceSummaryHandler() const
    {
        return [weak = WeakItem(m_item)](const BuiltInSummaryEvent& event) {
            const auto item = weak.lock();
            if (item && stageIs(*item, Stage::Kind::summarizing))
                item->setStage(Stage::summarizing(onDeviceSummaryDetail(event)));
        };
    }

    DownloadEventHandler captionHandler() const
    {
        return [weak = WeakItem(m_item)](const DownloadEvent& event) {
            const auto item = weak.lock();
            if (!item || !stageIs(*item, Stage::Kind::downloading) || event.kind != DownloadEvent::Kind::fetchingBinary)
                return;
            item->setStage(Stage::downloading(0, QStringLiteral("Getting yt-dlp…")));
        };
    }

    TranscriptionService::EventHandler transcriptionHandler() const
    {
        return [weak = WeakItem(m_item)](const TranscriptionEvent& event) {
            const auto item = weak.lock();
            if (!item || !stageIs(*item, Stage::Kind::transcribing))
                return;
            switch (event.kind) {
            case TranscriptionEvent::Kind::downloadingModel:
                item->setStage(Stage::transcribing(0, modelDownloadDetail(event.fraction)));
                break;
            case TranscriptionEvent::Kind::progress:
                item->setStage(Stage::transcribing(std::isfinite(event.fraction) ? event.fraction : 0));
                break;
            case TranscriptionEvent::Kind::segmentsDiscovered:
                item->appendSegments(event.segments);
                break;
            case TranscriptionEvent::Kind::liveText:
                item->setLiveText(event.text);
                break;
            case TranscriptionEvent::Kind::extractingAudio:
                item->setStage(Stage::transcribing(0, QStringLiteral("Extracting audio…")));
                break;
            case TranscriptionEvent::Kind::loadingModel:
                item->setStage(Stage::transcribing(0, QStringLiteral("Loading model…")));
                break;
            }
        };
    }

    SummaryRequest::StatusHandler statusHandler() const
    {
        return [weak = WeakItem(m_item)](const std::optional<QString>& status) {
            const auto item = weak.lock();
            if (item && stageIs(*item, Stage::Kind::summarizing))
                item->setStage(Stage::summarizing(status));
        };
    }

    // Streamed text reaches the item at most every 0.25 s; the first at once.
    SummaryRequest::PartialHandler partialHandler()
    {
        return [this, weak = WeakItem(m_item)](const QString& text) {
            if (m_lastSummaryUpdate.isValid() && m_lastSummaryUpdate.elapsed() <= 250)
                return;
            m_lastSummaryUpdate.start();
            if (const auto item = weak.lock())
                item->setSummaryText(text);
        };
    }

    ProcessingPipeline& m_pipeline;
    const AppSettings& m_settings;
    VideoLibrary& m_library;
    std::shared_ptr<VideoItem> m_item;
    std::stop_token m_token;
    std::optional<QUrl> m_audioURL;
    ProcessingStep m_step = ProcessingStep::download;
    QElapsedTimer m_lastSummaryUpdate; // invalid: the distant past
};

ProcessingPipeline::ProcessingPipeline(AppSettings& settings, QObject* parent)
    : ProcessingPipeline(settings, Services{}, parent)
{
}

ProcessingPipeline::ProcessingPipeline(AppSettings& settings, Services services, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_ownDownloadService(services.downloadService ? nullptr : std::make_unique<DownloadService>(settings))
    , m_downloadService(services.downloadService ? services.downloadService : m_ownDownloadService.get())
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

QCoro::Task<> ProcessingPipeline::run(VideoLibrary& library, std::shared_ptr<VideoItem> item, PipelineStart start,
                                      std::stop_token token)
{
    if (!library.store())
        co_return;
    Run run(*this, library, std::move(item), std::move(token));
    co_await run.execute(start);
}
