/*
 * Runs items through transcription and summary with a scripted speech engine and a loopback server
 * in place of the summary provider, then checks the item, its files and the manifest. Engine
 * results, server answers and settings come first in a case, because adding a file or starting the
 * pipeline sets the run going. A held engine or an unfinished streamed answer stops the run at a
 * known point, where settings change or the item is cancelled or deleted. Tests wait for a
 * terminal stage, or for the item's task when the stage alone can't tell that the run is over.
 */
#include "services/pipeline/ProcessingPipelineFixture.h"

#include "BuildSettings.h"
#include "platform/net/AnalyticsClient.h"
#include "platform/tasks/MainThread.h"
#include "support/SecretServiceSession.h"
#include "support/UsageEventWitness.h"
#include "support/VideoLibraryTestAccess.h"

namespace {

using Stage = VideoItem::Stage;

class ProcessingPipelineTest : public ProcessingPipelineFixture
{
protected:
    // The file has to be written and closed before it is added, since the run may open it at once.
    // Its bytes are no audio, so a duration can come only from the transcript.
    VideoLibrary::ItemPointer addLocalAudio(const QString& name = "talk.wav")
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("not decoded by the scripted engine");
        file.close();
        library->addFile(QUrl::fromLocalFile(path));
        return library->items().first();
    }
};

TEST_F(ProcessingPipelineTest, ALocalFileIsTranscribedSummarisedAndStored)
{
    // The outer list holds batches, each with its segments and a language; this is one batch of
    // two segments.
    engine->results = {{{{0.0f, 2.0f, " Hello there."}, {2.0f, 5.5f, " General remarks."}}, "en"}};
    // The reply comes in two pieces, which the pipeline has to join without adding or losing a
    // line break.
    answerSummaries({"## Summary\n", "Greetings [00:00:00]."});
    const auto item = addLocalAudio();
    recordStages(*item);

    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    EXPECT_EQ(item->summaryText(), "## Summary\nGreetings [00:00:00].");
    EXPECT_EQ(item->segments().size(), 2);
    EXPECT_EQ(item->detectedLanguage(), "en");
    EXPECT_EQ(item->whisperModel(), "base");
    // Only the beginning is fixed, because the time taken differs from run to run.
    EXPECT_TRUE(item->transcriptionStats()->startsWith("en · took "));
    EXPECT_EQ(item->summaryProvider(), "local");
    EXPECT_EQ(item->summaryModel(), "local-model");
    // 5.5 is the end of the second segment, the latest in the transcript.
    EXPECT_EQ(item->durationSeconds(), 5.5); // the file itself could not be probed
    EXPECT_TRUE(item->liveText().isEmpty());
    EXPECT_TRUE(item->isPersisted());

    EXPECT_TRUE(QFile::exists(itemFile(*item, "transcript.json")));
    QFile summary(itemFile(*item, "summary.md"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    EXPECT_EQ(summary.readAll(), "## Summary\nGreetings [00:00:00].");
    ASSERT_EQ(manifestItems().size(), 1);
    EXPECT_EQ(manifestItems()[0].toObject()["summaryProvider"], "local");

    ASSERT_GE(stages.size(), 2);
    EXPECT_EQ(stages.first().kind(), Stage::Kind::transcribing);
    // Progress reports may fall between the named stages, so only the first and last positions are
    // fixed and the others are searched for.
    EXPECT_TRUE(std::any_of(stages.cbegin(), stages.cend(),
                            [](const Stage& stage) { return stage == Stage::transcribing(0, QString("Loading model…")); }));
    // The detail is optional, so it is tested before it is read; what follows the prefix changes
    // with progress.
    EXPECT_TRUE(std::any_of(stages.cbegin(), stages.cend(), [](const Stage& stage) {
        return stage.kind() == Stage::Kind::transcribing && stage.detail()
            && stage.detail()->startsWith("Downloading model — ");
    }));
    EXPECT_TRUE(std::any_of(stages.cbegin(), stages.cend(), [](const Stage& stage) { return stage == Stage::summarizing(); }));
    EXPECT_EQ(stages.last(), Stage::ready());
}

TEST_F(ProcessingPipelineTest, AFailedSummaryKeepsTheTranscriptAndSendsOneEvent)
{
    LoopbackHttpServer analytics;
    // Has to come before the item is added, so that the events of this run go to the local server.
    sendUsageEventsTo(analytics);

    engine->results = {{{{0.0f, 1.0f, " Words."}}, "en"}};
    server.setHandler([](const HttpRequest&) { return HttpResponse::withStatus(500, "server exploded"); });
    const auto item = addLocalAudio();
    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_TRUE(item->stage().isFailed());
    EXPECT_EQ(item->stage().failedStep(), ProcessingStep::summarize);
    EXPECT_FALSE(item->stage().message().isEmpty());
    EXPECT_TRUE(QFile::exists(itemFile(*item, "transcript.json")));
    EXPECT_FALSE(QFile::exists(itemFile(*item, "summary.md")));
    EXPECT_EQ(manifestItems().size(), 1);

    // Evaluated anew at each poll, because events reach the server while the test waits.
    const auto summaryFailures = [&] { return summaryFailedEvents(analytics); };
    ASSERT_TRUE(analytics.waitForRequests(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !summaryFailures().isEmpty(); }, 60'000));
    // That no second event will come can't be waited for. A witness sent afterwards marks the
    // point up to which the count below is complete.
    ASSERT_TRUE(waitForAWitnessEvent(analytics)) << "a second one would come before it";
    const QList<QJsonObject> failures = summaryFailures();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].value("reason").toString(), item->stage().message());
    EXPECT_EQ(failures[0].value("provider").toString(), "local");
    EXPECT_EQ(failures[0].value("model").toString(), "local-model");
    // The client is shared by the whole process while the server belongs to this test, so the
    // client is closed before the server goes.
    AnalyticsClient::shared().close();
}

TEST_F(ProcessingPipelineTest, ATranscriptionFailureIsRecordedAtTranscribe)
{
    const QString video = folder.filePath("silent.mp4");
    MediaFixtures::Video recipe;
    // A real video without a sound track, so that the failure comes from the media file and not
    // from the engine's script.
    recipe.withAudio = false;
    ASSERT_TRUE(MediaFixtures::video(video, recipe)) << MediaFixtures::lastError().toStdString();
    library->addFile(QUrl::fromLocalFile(video));
    const auto item = library->items().first();
    ASSERT_TRUE(waitUntilTerminal(*item));
    EXPECT_EQ(item->stage(), Stage::failed(ProcessingStep::transcribe, "The file has no audio track."));
    EXPECT_FALSE(QFile::exists(itemFile(*item, "transcript.json")));
    // A failure before there is a transcript leaves nothing in the manifest, whereas a failed
    // summary keeps its entry.
    EXPECT_FALSE(item->isPersisted());
    EXPECT_TRUE(manifestItems().isEmpty());
}

TEST_F(ProcessingPipelineTest, DeletingTheItemDuringTranscriptionRecordsNothing)
{
    // The scripted run ends only when it is stopped, so the task finishing at all shows that the
    // deletion reached the engine.
    engine->runUntilStopped = true;
    const auto item = addLocalAudio();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->started.load(); }, 60'000));
    // Taken before the deletion, so that the wait doesn't depend on what the item holds
    // afterwards.
    const auto task = item->pipelineTask();
    library->deleteItem(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
    // The local pointer keeps the item alive, and its stage stays where the run was stopped
    // instead of turning into a failure.
    EXPECT_EQ(item->stage().kind(), Stage::Kind::transcribing);
    EXPECT_TRUE(library->items().isEmpty());
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(ProcessingPipelineTest, ResummarizingReplacesTheSummaryOnly)
{
    engine->results = {{{{0.0f, 1.0f, " Words."}}, "en"}};
    answerSummaries({"First summary."});
    const auto item = addLocalAudio();
    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_EQ(item->stage(), Stage::ready());

    answerSummaries({"Second summary."});
    // A different speech model makes a repeated transcription visible: the item would then record
    // small instead of base.
    settings.setWhisperModel(QStringLiteral("small"));
    library->resummarize(item);
    // The item is already at ready, a terminal stage, so waiting for the stage alone could return
    // before the new run has begun. The new text is awaited first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->summaryText() == "Second summary."; }, 60'000));
    ASSERT_TRUE(waitUntilTerminal(*item));
    EXPECT_EQ(item->whisperModel(), "base");
    EXPECT_EQ(item->segments().size(), 1);
}

TEST_F(ProcessingPipelineTest, ARunFromTranscribeWithoutAudioLeavesTheItemAlone)
{
    const auto item = std::make_shared<VideoItem>(
        VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=abc"), "abc"), "t");
    // A recognisable earlier failure, so that any stage set by the run would show up as a change.
    item->setStage(Stage::failed(ProcessingStep::download, "x"));
    VideoLibraryTestAccess::insertAndSelect(*library, item);
    VideoLibraryTestAccess::startPipeline(*library, item, PipelineStart::transcribe);
    const auto task = item->pipelineTask();
    // The item starts in a terminal stage and must stay there, so only the task can tell that the
    // run is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
    EXPECT_EQ(item->stage(), Stage::failed(ProcessingStep::download, "x"));
}

TEST_F(ProcessingPipelineTest, DownloadedAudioIsRemovedOnlyOnceTheTranscriptIsWritten)
{
    settings.setKeepDownloadedAudio(false);
    engine->results = {{{{0.0f, 1.0f, " Words."}}, "en"}};
    answerSummaries({"Summary."});
    struct Case {
        bool transcriptWritable;
        bool audioRemains;
    };
    // Both rounds ask for the audio to be removed. With a writable transcript it goes; without one
    // it stays, as it is then the only thing the transcript could be made from again.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        const QString audio = root() + "/Media/download.m4a";
        const auto item = downloadedItem(audio);
        if (!c.transcriptWritable) {
            // A plain file under the item's name keeps the folder from being created, so the
            // transcript can't be stored. The file stays in place after the handle closes.
            QFile blocker(root() + "/" + item->idString()); // a file where the item folder goes
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        VideoLibraryTestAccess::insertAndSelect(*library, item);
        VideoLibraryTestAccess::startPipeline(*library, item, PipelineStart::transcribe);
        const auto task = item->pipelineTask();
        ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
        // Ready in both rounds: a transcript that can't be written doesn't fail the run.
        EXPECT_EQ(item->stage(), Stage::ready());
        EXPECT_EQ(QFile::exists(audio), c.audioRemains) << c.transcriptWritable << item->stage().message().toStdString();
        EXPECT_EQ(item->audioURL().has_value(), c.audioRemains);
        // Both rounds use the same audio path, so the item is deleted before the next one begins.
        library->deleteItem(item);
    }
}

// The setting counts as it stands when the transcription ends: a user who
// changes it during a long transcription gets what they chose.
TEST_F(ProcessingPipelineTest, KeepingDownloadedAudioIsDecidedWhenTheTranscriptionEnds)
{
    engine->results = {{{{0.0f, 1.0f, " Words."}}, "en"}};
    answerSummaries({"Summary."});
    struct Case {
        bool keptAtStart;
        bool keptAtEnd;
    };
    // The setting flips in each direction, so neither the value at the start nor a fixed default
    // could satisfy both rounds.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        settings.setKeepDownloadedAudio(c.keptAtStart);
        const QString audio = root() + "/Media/download.m4a";
        const auto item = downloadedItem(audio);
        // Still true from the round before; without the reset the wait below would pass before the
        // new transcription began.
        engine->started = false;
        engine->hold = true;
        VideoLibraryTestAccess::insertAndSelect(*library, item);
        VideoLibraryTestAccess::startPipeline(*library, item, PipelineStart::transcribe);
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine->started.load(); }, 60'000));
        // Changed between the engine's start and its release, so it certainly falls within the
        // transcription.
        settings.setKeepDownloadedAudio(c.keptAtEnd);
        engine->hold = false;

        const auto task = item->pipelineTask();
        ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
        EXPECT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
        EXPECT_EQ(QFile::exists(audio), c.keptAtEnd) << "kept at the end: " << c.keptAtEnd;
        EXPECT_EQ(item->audioURL().has_value(), c.keptAtEnd);
        // One entry only, since each round deletes its item at the end.
        ASSERT_EQ(manifestItems().size(), 1);
        // The manifest has to agree with the disk: a path is stored only while the file is kept.
        EXPECT_EQ(manifestItems()[0].toObject().contains("audioPath"), c.keptAtEnd);
        library->deleteItem(item);
    }
}

// Batches show on the item while the engine is still at work, sorted in by
// start time; they are the transcript the run keeps.
TEST_F(ProcessingPipelineTest, SegmentBatchesReachTheItemDuringTheTranscription)
{
    engine->results = {{{{0.0f, 1.0f, " First."}}, "en"}, {{{1.0f, 2.0f, " Second."}}, "en"}};
    // Set before the file is added, so the engine can't finish before the batches have been looked
    // at.
    engine->hold = true;
    answerSummaries({"Summary."});
    const auto item = addLocalAudio();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->segments() == engine->discovered(); }, 60'000));
    EXPECT_EQ(item->stage().kind(), Stage::Kind::transcribing);
    engine->hold = false;

    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    EXPECT_EQ(item->segments(), (QList<TranscriptSegment>{{0.0, 1.0, " First."}, {1.0, 2.0, " Second."}}));
}

// The one rule for segments that start together: they keep the order they
// arrived in, on the item and in the file alike.
TEST_F(ProcessingPipelineTest, SegmentsThatStartTogetherKeepTheOrderTheyArrivedIn)
{
    // A arrives first, then B and Z in a second batch. By start time Z at 0.0 leads, and A and B
    // tie at 1.0, so A stays ahead. Sorting ties by end time would wrongly put B, ending at 1.5,
    // before A, ending at 2.0.
    engine->results = {{{{1.0f, 2.0f, " A."}}, "en"}, {{{1.0f, 1.5f, " B."}, {0.0f, 1.0f, " Z."}}, "en"}};
    answerSummaries({"Summary."});
    const auto item = addLocalAudio();
    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    const QList<TranscriptSegment> expected{{0.0, 1.0, " Z."}, {1.0, 2.0, " A."}, {1.0, 1.5, " B."}};
    EXPECT_EQ(item->segments(), expected);
    QFile file(itemFile(*item, "transcript.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(TranscriptSegment::listFromJson(QJsonDocument::fromJson(file.readAll()).array()), expected);
    // The last segment in order is B, which ends at 1.5, so taking the end of the last one would
    // give too short a duration.
    EXPECT_EQ(item->durationSeconds(), 2.0) << "the latest end among the segments";
}

TEST_F(ProcessingPipelineTest, LateTranscriptionEventsAreDropped)
{
    engine->results = {{{{0.0f, 1.0f, " Words."}}, "en"}};
    answerSummaries({"Summary."});
    const auto item = addLocalAudio();
    ASSERT_TRUE(waitUntilTerminal(*item));
    // Reports as an engine thread would make them after its run: they would
    // have to find the item in its transcribing stage.
    engine->lastCallbacks.onWindow({"late words", 0.9});
    // Had it been accepted, this segment would be sorted in after the real one and show in the
    // list compared below.
    engine->lastCallbacks.onSegments({{9.0, 10.0, " Late."}});
    bool reached = false; // posted after them, so it comes after them
    postToMainThread([&] { reached = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }, 60'000));
    EXPECT_EQ(item->stage(), Stage::ready());
    EXPECT_TRUE(item->liveText().isEmpty());
    EXPECT_EQ(item->segments(), (QList<TranscriptSegment>{{0.0, 1.0, " Words."}}));
}

// What the item records is what the run used, whatever the settings came to
// say while it ran.
TEST_F(ProcessingPipelineTest, ASpeechModelChosenDuringTheTranscriptionIsNotRecorded)
{
    engine->results = {{{{0.0f, 1.0f, " Words."}}, "en"}};
    engine->hold = true;
    answerSummaries({"Summary."});
    const auto item = addLocalAudio();
    // The run has already chosen its model once the engine has started, so a change from here on
    // comes too late for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->started.load(); }, 60'000));
    settings.setWhisperModel(QStringLiteral("small"));
    engine->hold = false;

    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    EXPECT_EQ(item->whisperModel(), "base");
    // The stored entry is checked as well as the item, since it is what remains after the
    // application closes.
    EXPECT_EQ(manifestItems()[0].toObject()["whisperModel"], "base");
}

TEST_F(ProcessingPipelineTest, ASummaryModelChosenDuringTheSummaryIsNotRecorded)
{
    engine->results = {{{{0.0f, 1.0f, " Words."}}, "en"}};
    // Opens the answer without ending it, which keeps the summary going until the test sends the
    // text.
    server.setHandler([](const HttpRequest&) { return HttpResponse::stream("text/event-stream"); });
    const auto item = addLocalAudio();
    // Once the request has arrived its body is settled, so the new model can't get into it.
    ASSERT_TRUE(server.waitForRequests(1, 60'000));
    settings.setModel(SummaryProvider::local, QStringLiteral("another-model"));
    server.sendChunk(0, SummaryStreams::chatReply({"Summary."}));
    server.finishResponse(0);

    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    // Shows which model was really asked; the item and the manifest must name the same one.
    EXPECT_EQ(QJsonDocument::fromJson(server.requests()[0].body).object()["model"], "local-model");
    EXPECT_EQ(item->summaryProvider(), "local");
    EXPECT_EQ(item->summaryModel(), "local-model");
    EXPECT_EQ(manifestItems()[0].toObject()["summaryModel"], "local-model");
}

} // namespace

namespace {

class ProcessingPipelineCancelTest : public ProcessingPipelineTest
{
};

TEST_F(ProcessingPipelineCancelTest, CancellingDuringTheSummaryRecordsNothing)
{
    engine->results = {{{{0.0f, 1.0f, " Words."}}, "en"}};
    server.setHandler([](const HttpRequest&) { return HttpResponse::stream(); });
    const auto item = addLocalAudio();
    ASSERT_TRUE(server.waitForRequests(1, 60'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->stage().kind() == Stage::Kind::summarizing; }, 60'000));
    server.sendChunk(0, SummaryStreams::chatChunk("Partial"));
    // Cancelling before the text has reached the item would leave nothing to tell a kept partial
    // summary from none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->summaryText() == "Partial"; }, 60'000));
    const auto task = item->pipelineTask();
    library->cancelProcessing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
    // Cancelling leaves the stage and the partial text on the item. On disk only the transcript
    // remains, as it was written before the summary began.
    EXPECT_EQ(item->stage(), Stage::summarizing());
    EXPECT_EQ(item->summaryText(), "Partial"); // the last text the throttle let through
    EXPECT_TRUE(QFile::exists(itemFile(*item, "transcript.json")));
    EXPECT_FALSE(QFile::exists(itemFile(*item, "summary.md")));
}

TEST_F(ProcessingPipelineCancelTest, RetryAfterAFailedSummaryOnlySummarisesAgain)
{
    engine->results = {{{{0.0f, 1.0f, " Words."}}, "en"}};
    server.setHandler([](const HttpRequest&) { return HttpResponse::withStatus(500, "busy"); });
    const auto item = addLocalAudio();
    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_EQ(item->stage().failedStep(), ProcessingStep::summarize);
    // Cleared after the first run, so that finding it still false at the end proves the retry
    // didn't transcribe again.
    engine->started = false;

    answerSummaries({"Second try."});
    library->retry(item);
    // Waits for ready itself, because the failure left by the first run is terminal too and would
    // end a more general wait at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->stage() == Stage::ready(); }, 60'000));
    EXPECT_FALSE(engine->started);
    EXPECT_EQ(item->summaryText(), "Second try.");
}

// The application's pipeline downloads with the downloader it is handed,
// whose installer, in its default place, keeps the settings it is given.
TEST(ProcessingPipelineDefaults, DownloadsWithTheDownloaderItIsHanded)
{
    // The store is shared by the process. It is cleared before and after, so that neither an
    // earlier value nor the channel set here carries over into another test.
    SettingsStore::shared().clear();
    AppSettings settings(SettingsStore::shared());
    // Each object is handed to the next, so the order of declaration matters: destruction runs
    // backwards and the pipeline goes before the things it was built with.
    YtDlpInstaller installer(settings);
    YtDlpDownloader downloader(installer);
    ProcessingPipeline pipeline(settings, downloader);
    // Compares addresses: the pipeline must use this very object, not a copy.
    EXPECT_EQ(&pipeline.downloader(), &downloader);
    EXPECT_TRUE(pipeline.downloader().installer().binaryPath().endsWith("/Skimwell/bin/yt-dlp_linux"));
    EXPECT_EQ(installer.thread(), QCoreApplication::instance()->thread());
    // Written through the pipeline and read from the settings, which shows that the whole chain
    // ends at the same settings object.
    pipeline.downloader().installer().setInstalledChannel(YtDlpChannel::nightly);
    EXPECT_EQ(settings.ytDlpInstalledChannel(), YtDlpChannel::nightly);
    SettingsStore::shared().clear();
}

} // namespace

namespace {

// What the key store answers decides the sentence a remote summary fails with:
// only "no key" asks the user to add one.
struct KeyAnswer {
    const char* name;
    SecretServiceSession::Keyring keyring;
    QByteArray storedKey; ///< empty: none stored
    const char* failure;

    // GoogleTest finds this by argument-dependent lookup and prints the name of the case;
    // otherwise it would print the raw bytes of the struct.
    friend void PrintTo(const KeyAnswer& value, std::ostream* out) { *out << value.name; }
};

class ProcessingPipelineKeyTest : public ProcessingPipelineTest, public ::testing::WithParamInterface<KeyAnswer>
{};

TEST_P(ProcessingPipelineKeyTest, ASummaryFailsWithWhatTheKeyStoreAnswered)
{
    const KeyAnswer& answer = GetParam();
    // Has to be up before the item is added and stay until the test ends, as the key is asked for
    // only when the summary starts.
    SecretServiceSession session(answer.keyring);
    // The case without a keyring expects no service to run, so only the other cases are skipped
    // when none could be started.
    if (answer.keyring != SecretServiceSession::Keyring::absent && !session.isRunning())
        GTEST_SKIP() << "no Secret Service could be started: " << session.failure().toStdString();
    if (!answer.storedKey.isEmpty())
        ASSERT_TRUE(session.storeInSessionCollection(QString::fromUtf8(BuildSettings::applicationId),
                                                     "anthropic-api-key", answer.storedKey));
    settings.setSummaryProvider(SummaryProvider::claude);

    engine->results = {{{{0.0f, 1.0f, " Words."}}, "en"}};
    const auto item = addLocalAudio();
    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_TRUE(item->stage().isFailed());
    EXPECT_EQ(item->stage().failedStep(), ProcessingStep::summarize);
    EXPECT_EQ(item->stage().message(), answer.failure);
    // The key matters only to the summary, so the transcript made before it has to survive each of
    // these failures.
    EXPECT_TRUE(QFile::exists(itemFile(*item, "transcript.json")));
}

// The first two cases both end without a key but must read differently: a keyring that answers has
// none, while a missing one can't say. The third key holds the bytes 0xff and 0xfe, which never
// occur in valid UTF-8, so it is found but can't be used as text.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProcessingPipelineKeyTest,
    ::testing::Values(KeyAnswer{"NoKeyStored", SecretServiceSession::Keyring::login, {},
                                "Add your Anthropic API key in Settings."},
                      KeyAnswer{"NoKeyringRunning", SecretServiceSession::Keyring::absent, {},
                                "The system keyring did not give out your Claude (Anthropic) API key (it may be "
                                "locked). Unlock it and try again."},
                      KeyAnswer{"AKeyThatIsNotText", SecretServiceSession::Keyring::login, QByteArray("sk-\xff\xfe"),
                                "Your Claude (Anthropic) API key in the system keyring isn't text. Type it again in "
                                "Settings."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
