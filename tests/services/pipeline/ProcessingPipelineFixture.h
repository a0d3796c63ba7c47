#pragma once

// A library over a temporary folder whose items run through the real
// pipeline: the real transcription service over a scripted speech engine
// (no model can be downloaded here), the real summary service talking to
// a loopback server that speaks the OpenAI-compatible streaming format, the
// real podcast service asking that server as the catalogue, and the real
// on-device summariser with that server as its model hub ("/hub") and the
// project's own runtime (a fixture may put another runtime in `modelRuntime`
// in its constructor).

#include "services/builtin/CountingLanguageModelRuntime.h"
#include "services/summary/SummaryServiceFixture.h"
#include "services/transcription/ScriptedSpeechEngine.h"
#include "support/MediaFixtures.h"

#include "library/folder/LibraryLocation.h"
#include "library/settings/AppSettings.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/tasks/TaskHandle.h"
#include "services/builtin/BuiltInSummaryService.h"
#include "services/download/YtDlpDownloader.h"
#include "services/download/YtDlpInstaller.h"
#include "services/pipeline/ProcessingPipeline.h"
#include "services/podcast/PodcastService.h"
#include "services/summary/SummaryService.h"
#include "services/transcription/TranscriptionService.h"
#include "support/LoopbackHttpServer.h"
#include "support/UsageEventWitness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

/// The properties of every "summary_failed" usage event the server received.
inline QList<QJsonObject> summaryFailedEvents(const LoopbackHttpServer& analytics)
{
    QList<QJsonObject> failures;
    for (const auto& request : analytics.requests()) {
        const QJsonObject event = QJsonDocument::fromJson(request.body).object();
        if (event.value("event") == "summary_failed")
            failures.append(event.value("properties").toObject());
    }
    return failures;
}

class ProcessingPipelineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SettingsStore::shared().clear();
        LibraryLocation::rememberRoot(SettingsStore::shared(), QUrl::fromLocalFile(root()));
        QDir().mkpath(root());
        settings.setSummaryProvider(SummaryProvider::local);
        settings.setLocalServerURL(server.url("/v1").toString());
        settings.setModel(SummaryProvider::local, QStringLiteral("local-model"));
        settings.setWhisperModel(QStringLiteral("base"));

        installer = std::make_unique<YtDlpInstaller>(settings,
                                                     YtDlpInstaller::Configuration{server.url(), folder.filePath("bin")});
        QDir().mkpath(folder.filePath("tmp"));
        downloader = std::make_unique<YtDlpDownloader>(*installer, folder.filePath("tmp"));

        auto loader = std::make_unique<ScriptedSpeechEngineLoader>();
        engine = loader->engine;
        ProcessingPipeline::Services services;
        services.transcriptionService = std::make_unique<TranscriptionService>(std::move(loader));
        SummaryService::Configuration summaries;
        summaries.openAIBaseUrl = server.url().toString();
        summaries.anthropicBaseUrl = server.url().toString();
        services.summaryService = std::make_unique<SummaryService>(summaries);
        services.podcastService = std::make_unique<PodcastService>(PodcastService::Configuration{server.url()});
        auto onDevice = std::make_unique<BuiltInSummaryService>(
            BuiltInSummaryService::Configuration{server.url("/hub"), folder.filePath("Models"),
                                                 folder.filePath("Models/MLX")},
            modelRuntime);
        builtInSummaryService = onDevice.get();
        services.builtInSummaryService = std::move(onDevice);
        library = std::make_unique<VideoLibrary>(settings, std::make_unique<ProcessingPipeline>(settings, *downloader, std::move(services)));
    }

    void TearDown() override
    {
        for (const auto& item : library->items()) {
            if (const auto task = item->pipelineTask()) {
                task->cancel();
                QTest::qWaitFor([&] { return task->isFinished(); }, 60'000);
            }
        }
        library.reset();
        downloader.reset();
        installer.reset();
        SettingsStore::shared().clear();
    }

    QString root() const { return folder.filePath("Library"); }
    QString itemFile(const VideoItem& item, const QString& name) const
    {
        return root() + "/" + item.idString() + "/" + name;
    }
    QJsonArray manifestItems() const
    {
        if (library)
            library->flushSaves(); // the saves are written in the background
        QFile file(root() + "/library.json");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value("items").toArray();
    }

    /// Answers every chat request with a streamed summary.
    void answerSummaries(const QStringList& pieces)
    {
        server.setHandler([pieces](const HttpRequest&) {
            return HttpResponse::chunked({SummaryStreams::chatReply(pieces)}, "text/event-stream");
        });
    }

    /// A YouTube item whose audio was downloaded to `audio` and whose transcription failed.
    static VideoLibrary::ItemPointer downloadedItem(const QString& audio)
    {
        QFile file(audio);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        file.close();
        const auto item = std::make_shared<VideoItem>(
            VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=abc"), "abc"), "t");
        item->setStage(VideoItem::Stage::failed(ProcessingStep::transcribe, "x"));
        item->setAudioURL(QUrl::fromLocalFile(audio));
        return item;
    }

    /// Records every stage the item passes through from now on.
    void recordStages(VideoItem& item)
    {
        stages.clear();
        QObject::connect(&item, &VideoItem::stageChanged, &item, [this, raw = &item] { stages.append(raw->stage()); });
    }
    bool waitUntilTerminal(const VideoItem& item, int timeoutMs = 60'000)
    {
        return QTest::qWaitFor([&] { return item.stage().isTerminal(); }, timeoutMs);
    }

    QTemporaryDir folder;
    AppSettings settings{SettingsStore::shared()};
    LoopbackHttpServer server;
    std::unique_ptr<YtDlpInstaller> installer;
    std::unique_ptr<YtDlpDownloader> downloader;
    std::shared_ptr<ScriptedSpeechEngine> engine;
    std::shared_ptr<LanguageModelRuntime> modelRuntime = std::make_shared<CountingLanguageModelRuntime>();
    BuiltInSummaryService* builtInSummaryService = nullptr; // owned by the pipeline
    std::unique_ptr<VideoLibrary> library;
    QList<VideoItem::Stage> stages;
};
