// The built-in provider inside the pipeline: the model preloads from a
// loopback hub while the audio is transcribed and is loaded once; the
// summariser's events become stage texts; its failures and cancellation.
// The first tests run the project's runtime on a tiny random-weight model of
// each family; the rest script the runtime.
#include "PipelineBranchesFixture.h"

#include "services/builtin/ScriptedLanguageModelRuntime.h"
#include "support/TestCaseName.h"
#include "support/VideoLibraryTestAccess.h"

namespace {

using Stage = VideoItem::Stage;
using llm::test::Family;

struct FamilyCase {
    const char* name;
    Family family;
};

class ProcessingPipelineOnDeviceModelTest : public PipelineBranchesFixture,
                                            public ::testing::WithParamInterface<FamilyCase>
{
protected:
    // The cast relies on the fixture's default runtime. A subclass that put another kind in
    // `modelRuntime` would get a null pointer here.
    QStringList loads() const { return std::dynamic_pointer_cast<CountingLanguageModelRuntime>(modelRuntime)->loadedFolders; }
};

TEST_P(ProcessingPipelineOnDeviceModelTest, TheModelPreloadsDuringTheTranscriptionAndLoadsOnce)
{
    // The hub answers 404 for a listing while it has no files, so the model must be published
    // before the audio is added and the preload starts.
    publishModel(GetParam().family);
    // Holding the engine keeps the item in its transcription until the preload has been seen to
    // finish; without it the two would race.
    engine->hold = true;
    addLocalAudioFile();
    const auto item = library->items().first();
    recordStages(*item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->started.load(); }, 60'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return builtInSummaryService->container() != nullptr; }, 60000))
        << "the model is fetched and loaded while the audio is transcribed";
    EXPECT_EQ(item->stage().kind(), Stage::Kind::transcribing);
    // The prefix counts file downloads and leaves out the listing, which lies under
    // "/hub/api/models/". The count must equal the number of published files, so each was fetched
    // without a repeat.
    const int fileRequests = requestCount("/hub/" + modelID + "/resolve/");
    EXPECT_EQ(fileRequests, hubFiles.size());
    engine->hold = false;

    ASSERT_TRUE(waitUntilTerminal(*item, 120000));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    // The stages before this point depend on how the transcription reports itself, so the
    // comparison starts at the first plain summarizing stage. The check for -1 must come before
    // mid() uses the index.
    const qsizetype summarizing = stages.indexOf(Stage::summarizing());
    ASSERT_GE(summarizing, 0);
    EXPECT_EQ(stages.mid(summarizing), (QList<Stage>{Stage::summarizing(), Stage::ready()}))
        << "a finished preload shows nothing of itself";
    EXPECT_EQ(item->summaryProvider(), "builtin");
    EXPECT_EQ(item->summaryModel(), modelID);
    EXPECT_TRUE(QFile::exists(itemFile(*item, "summary.md")));

    // A second run must reuse the model in memory. The wait is for the task and not for a terminal
    // stage, because the item is already ready from the first run.
    library->resummarize(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->pipelineTask()->isFinished(); }, 60000));
    EXPECT_EQ(item->stage(), Stage::ready());
    EXPECT_EQ(loads(), QStringList{builtInSummaryService->modelDirectory(modelID)});
    EXPECT_EQ(requestCount("/hub/" + modelID + "/resolve/"), fileRequests) << "no file is fetched again";
}

INSTANTIATE_TEST_SUITE_P(Families, ProcessingPipelineOnDeviceModelTest,
                         ::testing::Values(FamilyCase{"Qwen3", Family::Qwen3}, FamilyCase{"Llama", Family::Llama}),
                         [](const auto& info) { return testCaseName(info.param.name); });

// The same branch over a scripted runtime, for what the runtime decides:
// how fast it loads, what it replies, when it stops.
class ProcessingPipelineOnDeviceTest : public PipelineBranchesFixture
{
protected:
    // The runtime has to be swapped in the constructor, since SetUp passes `modelRuntime` to the
    // summary service. `runtime` is initialised before this body runs.
    ProcessingPipelineOnDeviceTest() { modelRuntime = runtime; }

    // Starts at the summary, so no transcription gives the model time to preload and the stages of
    // its download and loading become visible. Recording begins after the item was made ready and
    // before the pipeline starts, so that the list holds this run's stages and nothing earlier.
    VideoLibrary::ItemPointer summarizeItem(const QList<TranscriptSegment>& segments)
    {
        const auto item = transcribedItem(segments);
        recordStages(*item);
        VideoLibraryTestAccess::startPipeline(*library, item, PipelineStart::summarize);
        return item;
    }
    QList<Stage> summarizingStages() const
    {
        QList<Stage> result;
        for (const Stage& stage : stages) {
            if (stage.kind() == Stage::Kind::summarizing)
                result.append(stage);
        }
        return result;
    }

    std::shared_ptr<ScriptedLanguageModelRuntime> runtime = std::make_shared<ScriptedLanguageModelRuntime>();
};

// A `listedSize` of nullopt makes the hub leave the size out of its listing; the file served is
// the same in both cases.
struct DownloadTextCase {
    const char* name;
    std::optional<qint64> listedSize;
    QStringList texts; // the stage texts while the model downloads
};

class ProcessingPipelineModelDownloadTest : public ProcessingPipelineOnDeviceTest,
                                            public ::testing::WithParamInterface<DownloadTextCase>
{
};

TEST_P(ProcessingPipelineModelDownloadTest, TheDownloadShowsItsByteCountsInTheFileSizeStyle)
{
    // The texts count in decimal units: 2,500,000 bytes are 2.5 MB, where units of 1,048,576 bytes
    // would give 2.4.
    hubFiles.insert("config.json", QByteArray(2'500'000, '{'));
    // Inserted even when it is nullopt: the hub looks for the key, and without one it would list
    // the file's real size.
    listedSizes.insert("config.json", GetParam().listedSize);
    const auto item = summarizeItem({{0, 1, "Hello."}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->pipelineTask()->isFinished(); }, 60'000));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();

    // The fixed frame around the download texts is a plain stage first, then the loading text,
    // then a plain stage again while the summary is generated.
    QList<Stage> expected{Stage::summarizing()};
    for (const QString& text : GetParam().texts)
        expected.append(Stage::summarizing(text));
    expected += {Stage::summarizing("Loading model…"), Stage::summarizing()};
    QStringList details;
    for (const Stage& stage : summarizingStages())
        details.append(stage.detail().value_or("(none)"));
    EXPECT_EQ(summarizingStages(), expected) << details.join(" | ").toStdString();
}

// With a listed size the text has a total. Without one there is no "of" part, and the count is
// expected to return to 0 bytes after it has reached 2.5 MB.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ProcessingPipelineModelDownloadTest,
    ::testing::Values(DownloadTextCase{"ListedSize", 2'500'000,
                                       {"Downloading model — 0 bytes of 2.5 MB",
                                        "Downloading model — 2.5 MB of 2.5 MB"}},
                      DownloadTextCase{"NoListedSize", std::nullopt,
                                       {"Downloading model — 0 bytes", "Downloading model — 2.5 MB",
                                        "Downloading model — 0 bytes"}}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(ProcessingPipelineOnDeviceTest, ALongTranscriptShowsEachPartThenTheSummary)
{
    placeModel();
    // Three segments of 35,000 characters give three parts, so no two of them, 70,000 together,
    // share one. The runtime then gets 3 requests for the parts and 1 for the final summary, the 4
    // checked at the end.
    const QString text(35000, QLatin1Char('a'));
    engine->results = {{{{0.0f, 1000.0f, text}, {1000.0f, 2000.0f, text}, {2000.0f, 4000.0f, text}}, "en"}};
    engine->hold = true;
    addLocalAudioFile();
    const auto item = library->items().first();
    recordStages(*item);
    // Releasing the engine earlier could let the summary start during the load, and a loading text
    // would then appear among the expected stages.
    ASSERT_TRUE(QTest::qWaitFor([&] { return builtInSummaryService->container() != nullptr; }, 60'000));
    engine->hold = false; // the preload has finished: the summary shows nothing of it
    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    QStringList details;
    for (const Stage& stage : summarizingStages())
        details.append(stage.detail().value_or("(none)"));
    EXPECT_EQ(summarizingStages(),
              (QList<Stage>{Stage::summarizing(), Stage::summarizing("Summarizing part 1 of 3…"),
                            Stage::summarizing("Summarizing part 2 of 3…"), Stage::summarizing("Summarizing part 3 of 3…"),
                            Stage::summarizing()}))
        << details.join(" | ").toStdString();
    EXPECT_EQ(runtime->requests.size(), 4u);
}

// With `publish` false the hub has no files and answers 404 for the listing. `refusedFile` needs
// `publish`, because a file that isn't offered gets 404 and not 403.
struct FailureCase {
    const char* name;
    QString model;
    bool publish;          // the hub offers the model
    QString refusedFile;   // answered with 403
    QString message;
};

class ProcessingPipelineOnDeviceFailureTest : public ProcessingPipelineOnDeviceTest,
                                              public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ProcessingPipelineOnDeviceFailureTest, AFailingPreloadFailsTheSummaryWithItsMessage)
{
    const FailureCase& c = GetParam();
    // Must come before the run, so that the failure event goes to the loopback server and can be
    // counted.
    collectUsageEvents();
    settings.setModel(SummaryProvider::builtin, c.model);
    if (c.publish) {
        // Placeholder contents are enough, as no case gets as far as loading the model;
        // `loadedFolders` stays empty below.
        hubFiles.insert("config.json", "{}");
        hubFiles.insert("model.safetensors", "weights");
    }
    if (!c.refusedFile.isEmpty())
        refusedFiles.insert(c.refusedFile, 403);
    addLocalAudioFile();
    const auto item = library->items().first();
    ASSERT_TRUE(waitUntilTerminal(*item));

    EXPECT_EQ(item->stage(), Stage::failed(ProcessingStep::summarize, c.message));
    // The transcript is saved although the model had already failed: the preload's error is held
    // back until the summary needs the model.
    EXPECT_TRUE(QFile::exists(itemFile(*item, "transcript.json")));
    EXPECT_FALSE(QFile::exists(itemFile(*item, "summary.md")));
    EXPECT_TRUE(runtime->loadedFolders.isEmpty());
    // This waits for a later witness event as well, so a failure reported twice, once by the
    // preload and once by the summary, would show as a size of 2.
    const QList<QJsonObject> failures = summaryFailures();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].value("reason").toString(), c.message);
    EXPECT_EQ(failures[0].value("provider").toString(), "builtin");
    EXPECT_EQ(failures[0].value("model").toString(), c.model);
}

// The cases fail one step later each time: "tiny" has no owner before a slash, "acme/tiny" is well
// formed but has no listing, and the last is listed but its weights are refused.
INSTANTIATE_TEST_SUITE_P(
    Failures, ProcessingPipelineOnDeviceFailureTest,
    ::testing::Values(
        FailureCase{"InvalidModelId", "tiny", false, {},
                    "“tiny” isn't a valid Hugging Face model id — fix it in Settings."},
        FailureCase{"ModelNotOnTheHub", "acme/tiny", false, {},
                    "Couldn't fetch the file list for “acme/tiny” from Hugging Face — check the model id and your "
                    "connection."},
        FailureCase{"FileRefused", "acme/tiny", true, "model.safetensors",
                    "Downloading model.safetensors failed (HTTP 403)."}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(ProcessingPipelineOnDeviceTest, CancellingWhileTheModelLoadsLetsTheLoadFinishAndRecordsNothing)
{
    hubFiles.insert("config.json", "{}");
    // The listing is answered with an open stream that sends nothing yet, which stops the load at
    // its first step. Other requests return nullopt and fall through to the fixture's own routes.
    answer = [](const HttpRequest& request) -> std::optional<HttpResponse> {
        if (request.pathOnly().startsWith("/hub/api/models/"))
            return HttpResponse::stream("application/json");
        return std::nullopt;
    };
    const auto item = summarizeItem({{0, 1, "Hello."}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestIndex("/hub/api/models/") >= 0; }, 60'000));
    const auto task = item->pipelineTask();
    library->cancelProcessing();
    // Runs the event loop for a moment, so that a task which ended at once on cancellation would
    // be noticed.
    QTest::qWait(50);
    EXPECT_FALSE(task->isFinished()) << "the summary waits for the load";

    const int listing = requestIndex("/hub/api/models/");
    // The listed size of 2 matches the two bytes "{}" that the hub serves for this file.
    server.sendChunk(listing, R"([{"type":"file","path":"config.json","size":2}])");
    server.finishResponse(listing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
    // Cancelling is neither success nor failure: the item keeps the stage it was in and no summary
    // file is written.
    EXPECT_EQ(item->stage().kind(), Stage::Kind::summarizing);
    EXPECT_FALSE(QFile::exists(itemFile(*item, "summary.md")));
    EXPECT_NE(builtInSummaryService->container(), nullptr) << "the loaded model stays for the next summary";
    EXPECT_EQ(runtime->loadedFolders.size(), 1);
}

TEST_F(ProcessingPipelineOnDeviceTest, CancellingWhileGeneratingKeepsThePartialTextAndRecordsNothing)
{
    placeModel();
    // The reply delivers its one piece and then stays open, so the cancellation arrives in the
    // middle of generating.
    runtime->holdReplies = true;
    runtime->replies = {{"Partial "}};
    const auto item = summarizeItem({{0, 1, "Hello."}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->requests.size() == 1; }, 60'000));
    cancelAndWait(*item);
    EXPECT_EQ(item->stage(), Stage::summarizing());
    EXPECT_EQ(item->summaryText(), "Partial ");
    EXPECT_FALSE(QFile::exists(itemFile(*item, "summary.md")));
}

TEST_F(ProcessingPipelineOnDeviceTest, CancellingDuringTheTranscriptionDoesNotStopThePreload)
{
    placeModel();
    // Both sides are held, so the cancellation meets a running transcription and an unfinished
    // load.
    runtime->holdLoads = true;
    engine->hold = true;
    addLocalAudioFile();
    const auto item = library->items().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->pendingLoads() == 1; }, 60'000));
    // This returns while the load is still held, which shows that a run cancelled during its
    // transcription doesn't wait for the preload, unlike one cancelled in its summary.
    cancelAndWait(*item);
    engine->hold = false;
    EXPECT_EQ(item->stage().kind(), Stage::Kind::transcribing);
    // The load is released after the item's task has ended, so the container can come from nothing
    // but the preload going on alone.
    runtime->releaseLoad();
    ASSERT_TRUE(QTest::qWaitFor([&] { return builtInSummaryService->container() != nullptr; }, 60'000));
}

TEST_F(ProcessingPipelineOnDeviceTest, SwitchingProviderAfterThePreloadUsesTheProviderReadAtTheSummary)
{
    placeModel();
    engine->hold = true;
    addLocalAudioFile();
    const auto item = library->items().first();
    // The switch must come after the preload has begun for the built-in provider and before the
    // transcription ends, or the test would miss the change in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->loadedFolders.size() == 1; }, 60'000));
    settings.setSummaryProvider(SummaryProvider::local);
    engine->hold = false;
    ASSERT_TRUE(waitUntilTerminal(*item));
    ASSERT_EQ(item->stage(), Stage::ready()) << item->stage().message().toStdString();
    EXPECT_EQ(item->summaryProvider(), "local");
    // This text comes from the fixture's "/v1/chat/completions" route, so the local server wrote
    // the summary; the on-device runtime got no request at all.
    EXPECT_EQ(item->summaryText(), "Remote summary.");
    EXPECT_TRUE(runtime->requests.empty());
    EXPECT_NE(builtInSummaryService->container(), nullptr) << "the preload went on";
}

} // namespace
