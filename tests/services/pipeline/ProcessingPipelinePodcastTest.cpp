// A podcast episode through the pipeline: looked up in a loopback
// catalogue, its audio downloaded from a loopback host with progress,
// transcribed and summarised on the device by a tiny random-weight model
// fetched from a loopback model hub; its failures and its cancellation in
// each stage.
#include "PipelineBranchesFixture.h"

namespace {

using Stage = VideoItem::Stage;

class ProcessingPipelinePodcastTest : public PipelineBranchesFixture
{
protected:
    // The newest item is expected at the front of the list, so first() gives the episode just
    // added even when an older one is already in the library. The recorder is attached here so
    // that a test finds the stages of the item it added last.
    VideoLibrary::ItemPointer addEpisode()
    {
        EXPECT_TRUE(library->addLink(episodeLink));
        const auto item = library->items().first();
        recordStages(*item);
        return item;
    }
    // Hidden files are listed too, so a comparison with an empty list or with one exact name also
    // rules out leftover partial files under a dot name.
    QStringList mediaFiles() const { return QDir(root() + "/Media").entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(ProcessingPipelinePodcastTest, AnEpisodeLinkBecomesATranscriptAndAnOnDeviceSummary)
{
    // Set before the episode is added, because adding it starts the run.
    settings.setKeepDownloadedAudio(false);
    listEpisode(riversEpisode());
    publishModel(llm::test::Family::Qwen3);
    const auto item = addEpisode();

    // Two minutes, since this run also fetches a model and generates text on the device.
    ASSERT_TRUE(waitUntilTerminal(*item, 120000));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    // Guards the two indexed reads below, which need the list to be long enough.
    ASSERT_GE(stages.size(), 4);
    // The lookup counts as downloading at fraction 0 with a message; the message goes when the
    // download proper begins.
    EXPECT_EQ(stages[0], Stage::downloading(0, "Looking up episode…"));
    EXPECT_EQ(stages[1], Stage::downloading(0));
    // Collapses neighbouring stages of one kind, so any number of progress reports counts once.
    // Downloading, downloading, transcribing, summarizing, ready becomes four entries, while a
    // step back to an earlier kind would add a fifth.
    QList<Stage::Kind> kinds;
    for (const Stage& stage : stages) {
        if (kinds.isEmpty() || kinds.last() != stage.kind())
            kinds.append(stage.kind());
    }
    EXPECT_EQ(kinds, (QList<Stage::Kind>{Stage::Kind::downloading, Stage::Kind::transcribing,
                                         Stage::Kind::summarizing, Stage::Kind::ready}));

    EXPECT_EQ(item->title(), "Rivers");
    EXPECT_EQ(item->durationSeconds(), 90.5);
    EXPECT_EQ(item->thumbnail(), VideoItem::Thumbnail::remote(server.url("/art/600.jpg")));
    const QList<QPair<QString, QString>> query = server.requests().at(requestIndex("/lookup")).queryItems();
    EXPECT_TRUE(query.contains({"id", "123"}));
    EXPECT_TRUE(query.contains({"country", "us"}));

    EXPECT_EQ(engine->transcribedPath, root() + "/Media/Rivers [456].mp3");
    // Together with the empty folder below this fixes the order: the audio was there while the
    // engine ran and went only afterwards.
    EXPECT_TRUE(engine->fileExistedDuringRun);
    EXPECT_TRUE(mediaFiles().isEmpty()) << "the audio goes once the transcript is written";
    EXPECT_FALSE(item->audioURL().has_value());
    EXPECT_TRUE(QFile::exists(itemFile(*item, "transcript.json")));

    EXPECT_EQ(item->summaryProvider(), "builtin");
    EXPECT_EQ(item->summaryModel(), modelID);
    // The words of a random-weight model can't be written down beforehand, so the file is compared
    // with what the item holds.
    QFile summary(itemFile(*item, "summary.md"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(summary.readAll()), item->summaryText());
    // The fixture holds the runtime by its base type, so the cast is needed to reach the count.
    // One entry means the model was loaded once for the whole summary.
    EXPECT_EQ(std::dynamic_pointer_cast<CountingLanguageModelRuntime>(modelRuntime)->loadedFolders.size(), 1);
}

TEST_F(ProcessingPipelinePodcastTest, KeptAudioStaysInTheMediaFolder)
{
    listEpisode(riversEpisode());
    // The hub has no model, so the summary fails; the audio stays.
    const auto item = addEpisode();
    ASSERT_TRUE(waitUntilTerminal(*item));
    EXPECT_EQ(item->stage().failedStep(), ProcessingStep::summarize);
    // An exact list, so a partial file left beside the finished one would fail here as well.
    EXPECT_EQ(mediaFiles(), QStringList{"Rivers [456].mp3"});
    EXPECT_EQ(item->audioURL(), QUrl::fromLocalFile(root() + "/Media/Rivers [456].mp3"));
}

// Both items name one file: the second download replaces it only when whole.
TEST_F(ProcessingPipelinePodcastTest, AddingAnEpisodeAgainKeepsTheFirstItemsAudioWhenTheDownloadFails)
{
    listEpisode(riversEpisode());
    const auto first = addEpisode();
    // The first run has to end before the media answer changes, or its own download could meet the
    // 503.
    ASSERT_TRUE(waitUntilTerminal(*first));
    ASSERT_TRUE(first->audioURL());
    const QString audio = first->audioURL()->toLocalFile();

    mediaResponse = HttpResponse::withStatus(503, "busy");
    const auto second = addEpisode();
    // The same link makes a new item instead of returning the old one, yet both lead to the same
    // file name.
    ASSERT_NE(second, first);
    ASSERT_TRUE(waitUntilTerminal(*second));
    EXPECT_EQ(second->stage(), Stage::failed(ProcessingStep::download, "Could not download the episode audio: HTTP 503"));
    EXPECT_EQ(first->audioURL(), QUrl::fromLocalFile(audio));
    QFile kept(audio);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the first item's audio is gone";
    // The bytes are compared because a file cut short or overwritten by the error body would still
    // exist.
    EXPECT_EQ(kept.readAll(), episodeAudio);
    EXPECT_EQ(mediaFiles(), QStringList{"Rivers [456].mp3"});
}

TEST_F(ProcessingPipelinePodcastTest, AnEpisodeMissingFromTheCatalogueFailsAtDownloadAndKeepsItsTitle)
{
    QJsonObject other = riversEpisode();
    // The catalogue still answers with an episode, only under another id, so the lookup itself
    // succeeds and finds no match.
    other["trackId"] = 999;
    listEpisode(other);
    const auto item = addEpisode();
    ASSERT_TRUE(waitUntilTerminal(*item));
    EXPECT_EQ(item->stage(),
              Stage::failed(ProcessingStep::download, "Apple's catalog only lists a show's latest ~300 episodes — this one wasn't "
                                        "among them. Try dropping the episode's audio file instead."));
    // Until the catalogue supplies a title the link stands in for it, and here none was supplied.
    EXPECT_EQ(item->title(), episodeLink);
    EXPECT_EQ(requestCount("/media/"), 0);
}

TEST_F(ProcessingPipelinePodcastTest, AnEpisodeWithoutATitleIsCalledPodcastEpisode)
{
    QJsonObject untitled = riversEpisode();
    untitled.remove("trackName");
    listEpisode(untitled);
    // Ends the run at the download, which is enough: the title is already set by the time the
    // audio is requested.
    mediaResponse = HttpResponse::withStatus(404, "gone");
    const auto item = addEpisode();
    ASSERT_TRUE(waitUntilTerminal(*item));
    EXPECT_EQ(item->title(), "Podcast episode");
    EXPECT_EQ(item->stage(), Stage::failed(ProcessingStep::download, "Could not download the episode audio: HTTP 404"));
    EXPECT_TRUE(mediaFiles().isEmpty());
}

TEST_F(ProcessingPipelinePodcastTest, WithoutASizeTheDownloadSaysDownloadingUntilItEnds)
{
    listEpisode(riversEpisode());
    mediaResponse = HttpResponse::stream("audio/mpeg");
    const auto item = addEpisode();
    // Chunks are addressed by the index of their request, so nothing can be sent before the
    // request has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestIndex("/media/") >= 0; }, 60'000));
    const int media = requestIndex("/media/");
    // The network library reports progress at most every 150 ms: trickle until it has.
    qsizetype sent = 0;
    // Ends when the stage has been seen or the audio runs out. At 500 bytes every 20 ms, about
    // eight chunks pass in 150 ms. The wait also runs the event loop, without which neither side
    // would get on.
    while (!stages.contains(Stage::downloading(0, "Downloading…")) && sent < episodeAudio.size()) {
        server.sendChunk(media, episodeAudio.mid(sent, 500));
        sent += 500;
        QTest::qWait(20);
    }
    // Sends what the loop left over. The offset may lie past the end, as when 1200 bytes went out
    // in three steps and it stands at 1500; mid() then gives an empty array.
    server.sendChunk(media, episodeAudio.mid(sent));
    server.finishResponse(media);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->stage().kind() != Stage::Kind::downloading; }, 60'000));

    EXPECT_TRUE(stages.contains(Stage::downloading(0, "Downloading…")));
    for (const Stage& stage : stages) {
        if (stage.kind() == Stage::Kind::downloading)
            EXPECT_EQ(stage.progress(), 0) << "no fraction without a size";
    }
}

// One point at which to cancel. The last field is the kind of stage the item must still show
// afterwards, as cancelling is not a failure.
struct CancelCase {
    const char* name;
    const char* heldPath; // the request left unanswered, or none: the transcription is held
    Stage::Kind kindAfter;
};

class ProcessingPipelinePodcastCancelTest : public ProcessingPipelinePodcastTest,
                                            public ::testing::WithParamInterface<CancelCase>
{
};

TEST_P(ProcessingPipelinePodcastCancelTest, CancellingRecordsNothing)
{
    const CancelCase& c = GetParam();
    listEpisode(riversEpisode());
    if (c.heldPath) {
        const QString held = c.heldPath;
        // The path is captured by value because the handler outlives this block. Other requests
        // get no answer here and fall through, so the case held at the download still has its
        // lookup answered.
        answer = [held](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (request.pathOnly().startsWith(held))
                return HttpResponse::stream("application/octet-stream");
            return std::nullopt;
        };
    } else {
        engine->hold = true;
    }
    const auto item = addEpisode();
    if (c.heldPath) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return requestIndex(c.heldPath) >= 0; }, 60'000));
        // Some audio has to arrive first, so that the empty media folder checked below also shows
        // that a partly written download is removed.
        if (QString(c.heldPath) == "/media/")
            server.sendChunk(requestIndex("/media/"), episodeAudio.left(1000));
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine->started.load(); }, 60'000));
    }
    cancelAndWait(*item);
    // Released only after the cancelled run has ended; any earlier and the transcription could
    // complete before the cancellation reached it.
    engine->hold = false;

    EXPECT_EQ(item->stage().kind(), c.kindAfter);
    // In the transcription case the path is null, which makes a null QString that equals neither
    // of the two paths, so both conditional checks are skipped.
    if (QString(c.heldPath) == "/lookup")
        EXPECT_EQ(item->stage(), Stage::downloading(0, "Looking up episode…"));
    EXPECT_FALSE(QFile::exists(itemFile(*item, "transcript.json")));
    EXPECT_TRUE(manifestItems().isEmpty());
    if (QString(c.heldPath) == "/media/")
        EXPECT_TRUE(mediaFiles().isEmpty());
}

// The last argument turns the name of a case into the suffix of its test, so names must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Stages, ProcessingPipelinePodcastCancelTest,
    ::testing::Values(CancelCase{"WhileLookingUp", "/lookup", Stage::Kind::downloading},
                      CancelCase{"WhileDownloading", "/media/", Stage::Kind::downloading},
                      CancelCase{"WhileTranscribing", nullptr, Stage::Kind::transcribing}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
