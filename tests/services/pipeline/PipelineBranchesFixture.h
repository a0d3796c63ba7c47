#pragma once

// The pipeline with the built-in provider chosen and one loopback server
// playing every host: the podcast catalogue ("/lookup"), the episode audio
// ("/media/…"), the model hub ("/hub/…") and an OpenAI-compatible server
// ("/v1/…"). A test may answer any request itself first (`answer`).

#include "ProcessingPipelineFixture.h"

#include "platform/net/AnalyticsClient.h"
#include "services/builtin/TinyLanguageModel.h"
#include "support/UsageEventWitness.h"
#include "support/VideoLibraryTestAccess.h"

#include <QDirIterator>
#include <QMap>

class PipelineBranchesFixture : public ProcessingPipelineFixture
{
protected:
    static inline const QString modelID = QStringLiteral("acme/tiny");
    static inline const QString episodeLink = QStringLiteral("https://podcasts.apple.com/us/podcast/the-show/id123?i=456");
    static inline const QByteArray episodeAudio = QByteArray("ID3 episode audio ").repeated(3000);

    void SetUp() override
    {
        ProcessingPipelineFixture::SetUp();
        settings.setSummaryProvider(SummaryProvider::builtin);
        settings.setModel(SummaryProvider::builtin, modelID);
        engine->results = {{{{0.0f, 2.0f, " Rivers run to the sea."}}, "en"}};
        server.setHandler([this](const HttpRequest& request) { return route(request); });
    }

    /// The catalogue lists the show and one episode of id 456.
    void listEpisode(const QJsonObject& episode)
    {
        QJsonObject show{{"wrapperType", "track"}, {"trackId", 123}, {"trackName", "The Show"}};
        lookupBody = QJsonDocument(QJsonObject{{"results", QJsonArray{show, episode}}}).toJson();
    }
    QJsonObject riversEpisode() const
    {
        return {{"wrapperType", "podcastEpisode"}, {"trackId", 456}, {"trackName", "Rivers"},
                {"episodeUrl", server.url("/media/rivers.mp3").toString()}, {"trackTimeMillis", 90500},
                {"artworkUrl600", server.url("/art/600.jpg").toString()}};
    }

    /// The hub offers a tiny model of `family` under modelID.
    void publishModel(llm::test::Family family)
    {
        const QString published = folder.filePath("published");
        writeTinyLanguageModel(published, family);
        QDirIterator files(published, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            hubFiles.insert(QDir(published).relativeFilePath(path), file.readAll());
        }
    }
    /// The model folder already holds modelID's files (a "config.json" is
    /// enough for a scripted runtime); the hub knows nothing of it.
    void placeModel(const std::optional<llm::test::Family>& family = std::nullopt)
    {
        const QString directory = builtInSummaryService->modelDirectory(modelID);
        if (family) {
            writeTinyLanguageModel(directory, *family);
            return;
        }
        QDir().mkpath(directory);
        QFile config(directory + "/config.json");
        config.open(QIODevice::WriteOnly);
        config.write("{}");
    }

    int requestCount(const QString& pathPrefix) const
    {
        int count = 0;
        for (const HttpRequest& request : server.requests())
            count += request.pathOnly().startsWith(pathPrefix) ? 1 : 0;
        return count;
    }
    /// The index of the first request whose path begins with `pathPrefix`, or -1.
    int requestIndex(const QString& pathPrefix) const
    {
        const QList<HttpRequest> requests = server.requests();
        for (int i = 0; i < requests.size(); ++i) {
            if (requests[i].pathOnly().startsWith(pathPrefix))
                return i;
        }
        return -1;
    }

    /// Adds a local audio file (which the scripted speech engine does not read).
    void addLocalAudioFile()
    {
        const QString path = folder.filePath("talk.wav");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("audio");
        file.close();
        library->addFile(QUrl::fromLocalFile(path));
    }

    /// An item with a transcript in the library, ready for a summary run.
    VideoLibrary::ItemPointer transcribedItem(const QList<TranscriptSegment>& segments)
    {
        const auto item = std::make_shared<VideoItem>(VideoItem::Source::localFile(QUrl::fromLocalFile("/tmp/a.wav")),
                                                      "Talk");
        item->setSegments(segments);
        item->setStage(VideoItem::Stage::ready());
        item->setPersisted(true);
        VideoLibraryTestAccess::insertAndSelect(*library, item);
        return item;
    }

    void cancelAndWait(const VideoItem& item)
    {
        const auto task = item.pipelineTask();
        library->cancelProcessing();
        ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
    }

    /// Sends usage events to a loopback server; summaryFailures() reads them.
    void collectUsageEvents()
    {
        sendUsageEventsTo(analytics);
    }
    /// Waits for the first "summary_failed" event, then for a witness event
    /// that a second one would have come before.
    QList<QJsonObject> summaryFailures()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !summaryFailuresSoFar().isEmpty(); }, 60'000));
        EXPECT_TRUE(waitForAWitnessEvent(analytics));
        return summaryFailuresSoFar();
    }
    QList<QJsonObject> summaryFailuresSoFar() const { return summaryFailedEvents(analytics); }
    void TearDown() override
    {
        ProcessingPipelineFixture::TearDown();
        AnalyticsClient::shared().close();
    }

    std::function<std::optional<HttpResponse>(const HttpRequest&)> answer;
    QByteArray lookupBody;
    std::optional<HttpResponse> mediaResponse;
    QMap<QString, QByteArray> hubFiles;
    QMap<QString, std::optional<qint64>> listedSizes; // sizes listed otherwise than the files' own
    QMap<QString, int> refusedFiles;
    LoopbackHttpServer analytics;

private:
    HttpResponse route(const HttpRequest& request)
    {
        if (answer) {
            if (std::optional<HttpResponse> response = answer(request))
                return *response;
        }
        const QString path = request.pathOnly();
        if (path == "/lookup")
            return lookupBody.isEmpty() ? HttpResponse::json(R"({"results":[]})") : HttpResponse::json(lookupBody);
        if (path.startsWith("/media/"))
            return mediaResponse ? *mediaResponse : HttpResponse::withStatus(200, episodeAudio);
        if (path == "/hub/api/models/" + modelID + "/tree/main" && !hubFiles.isEmpty())
            return HttpResponse::json(listing());
        const QString filePrefix = "/hub/" + modelID + "/resolve/main/";
        if (path.startsWith(filePrefix) && hubFiles.contains(path.mid(filePrefix.size()))) {
            const QString file = path.mid(filePrefix.size());
            if (refusedFiles.contains(file))
                return HttpResponse::withStatus(refusedFiles.value(file));
            return HttpResponse::withStatus(200, hubFiles.value(file));
        }
        if (path == "/v1/chat/completions")
            return HttpResponse::chunked({SummaryStreams::chatReply({"Remote summary."})}, "text/event-stream");
        return HttpResponse::withStatus(404);
    }

    QByteArray listing() const
    {
        QJsonArray entries;
        for (auto file = hubFiles.cbegin(); file != hubFiles.cend(); ++file) {
            QJsonObject entry{{"type", "file"}, {"path", file.key()}};
            const std::optional<qint64> size
                = listedSizes.contains(file.key()) ? listedSizes.value(file.key()) : qint64(file.value().size());
            if (size)
                entry.insert("size", double(*size));
            entries.append(entry);
        }
        return QJsonDocument(entries).toJson();
    }
};
