// The on-device generator under a Summarizer over a scripted runtime: one load per model id,
// loads shared and superseded, the failed-preload rule, the single request
// and the part-and-merge flow with their events, partial texts and cache
// calls. The model hub is a closed port, so a model folder holding
// "config.json" is used as it is and one without fails its listing.
#include "ScriptedLanguageModelRuntime.h"
#include "services/builtin/OnDeviceSummaryReports.h"

#include "library/settings/AppSettings.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/tasks/CancellationError.h"
#include "services/builtin/BuiltInSummaryService.h"
#include "services/summary/Summarizer.h"
#include "services/summary/SummaryPrompts.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString modelID = "acme/tiny";
const QString otherModelID = "acme/other";
// The entry the scripted runtime records when the cache limit is set, with 268435456 being 256 *
// 1024 * 1024. Tests expect it once, ahead of the "clear" entries.
constexpr auto cacheLimit = "limit 268435456";

using Kind = OnDeviceSummaryReports::Kind;
using OnDeviceSummaryReports::kindOf;

// The port is closed again when the server is destroyed on return, so the service's listing
// requests fail at once or soon after.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Shares the scripted runtime with the service: a test sets replies, errors or held loads on it
// beforehand and afterwards reads which folders, requests and cache calls it recorded.
class BuiltInSummaryServiceTest : public ::testing::Test
{
protected:
    BuiltInSummaryServiceTest()
        : runtime(std::make_shared<ScriptedLanguageModelRuntime>())
        , service(BuiltInSummaryService::Configuration{QUrl("http://127.0.0.1:" + QString::number(closedPort())),
                                                       folder.filePath("Models"), folder.filePath("Models/MLX")},
                  runtime)
    {
        // The settings store is shared by the tests of the process. Clearing it here and in the
        // destructor keeps a changed setting, such as splitting turned off, from reaching another
        // test.
        SettingsStore::shared().clear();
        service.startupMigration().waitForFinished();
    }
    ~BuiltInSummaryServiceTest() override { SettingsStore::shared().clear(); }

    // Makes the id loadable. The listing fails on the closed port, so the presence of config.json
    // decides, and the scripted runtime needs no weights.
    void placeModel(const QString& id)
    {
        const QString directory = service.modelDirectory(id);
        QDir().mkpath(directory);
        QFile file(directory + "/config.json");
        file.open(QIODevice::WriteOnly);
        file.write("{}");
    }

    // Runs one summary to its end and rethrows its failure. The records are cleared first, so
    // events and partials describe the latest call. The Summarizer is new each time while the
    // service stays, so a loaded model carries over from one call to the next.
    QString summarize(const QList<TranscriptSegment>& segments, const QString& id = modelID,
                      std::stop_token token = {})
    {
        events.clear();
        partials.clear();
        SummaryRequest request{.title = "Talk", .segments = segments, .model = {.name = id}, .prompts = settings};
        Summarizer summarizer(service);
        return waitForTask(summarizer.summarize(std::move(request), OnDeviceSummaryReports::recorder(events),
                                                OnDeviceSummaryReports::textRecorder(partials), token));
    }

    static QList<TranscriptSegment> shortTranscript()
    {
        // The spaces around the second text are deliberate: the prompt is expected to hold it
        // trimmed.
        return {{0, 4, "Hello there."}, {4, 9, "  General news. "}};
    }
    /// Three segments of 10,008 estimated tokens each, ending after an hour: three parts.
    static QList<TranscriptSegment> threePartTranscript()
    {
        const QString text(35000, QLatin1Char('a'));
        return {{0, 1000, text}, {1000, 2000, text}, {2000, 4000, text}};
    }

    // Waits for the load and rethrows its failure or cancellation, so it also serves inside
    // EXPECT_THROW.
    static ScriptedLanguageModelRuntime::ContainerPointer resultOf(const std::shared_ptr<ModelLoadTask>& task)
    {
        return waitForTask(task->result());
    }

    QList<Kind> eventKinds() const
    {
        QList<Kind> kinds;
        for (const WorkProgress& event : events)
            kinds.append(kindOf(event));
        return kinds;
    }

    // The service's initializer uses the folder and the runtime, so both must stay declared above
    // it.
    QTemporaryDir folder;
    AppSettings settings{SettingsStore::shared()};
    std::shared_ptr<ScriptedLanguageModelRuntime> runtime;
    BuiltInSummaryService service;
    QList<WorkProgress> events; ///< the status reports
    QStringList partials;
};

TEST_F(BuiltInSummaryServiceTest, RequestsForOneIdShareTheRunningLoadAndThenReuseTheModel)
{
    placeModel(modelID);
    // A held load stays inside the runtime until releaseLoad(), which gives the test control over
    // when it ends.
    runtime->holdLoads = true;
    const auto first = service.modelTask(modelID);
    const auto second = service.modelTask(modelID);
    // The event loop has not turned between the two calls, so the second finds the first load
    // unfinished and gets the same task.
    EXPECT_EQ(first, second);
    // The load reaches the runtime after its listing request has failed, which takes turns of the
    // event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->pendingLoads() == 1; }, 60'000));
    runtime->releaseLoad();
    const auto container = resultOf(first);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(resultOf(second), container);
    EXPECT_EQ(service.container(), container);

    const auto later = service.modelTask(modelID);
    // Once the load is over, the service answers with another task, already finished, that carries
    // the stored container. The single loaded folder below confirms that the runtime was not asked
    // again.
    EXPECT_NE(later, first);
    EXPECT_TRUE(later->isFinished());
    EXPECT_EQ(resultOf(later), container);
    EXPECT_EQ(runtime->loadedFolders, QStringList{service.modelDirectory(modelID)});
}

TEST_F(BuiltInSummaryServiceTest, AnotherIdCancelsTheLoadAndASupersededLoadStoresNothing)
{
    placeModel(modelID);
    placeModel(otherModelID);
    runtime->holdLoads = true;
    const auto first = service.modelTask(modelID);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->pendingLoads() == 1; }, 60'000));
    const auto second = service.modelTask(otherModelID);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());
    // Cancelling does not take the first load out of the runtime, so two loads are held now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->pendingLoads() == 2; }, 60'000));

    runtime->releaseLoad(); // the cancelled load still finishes inside the runtime
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isFinished(); }, 60'000));
    // The first load ended after its id had been replaced. Storing its result would put the wrong
    // model in place for the second id.
    EXPECT_EQ(service.container(), nullptr);

    runtime->releaseLoad();
    const auto container = resultOf(second);
    EXPECT_EQ(service.container(), container);
    // The scripted container remembers the folder it was loaded from, which tells whose load was
    // stored.
    const auto* scripted = dynamic_cast<const ScriptedLanguageModelRuntime::ScriptedContainer*>(container.get());
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(scripted->folder, service.modelDirectory(otherModelID));
}

TEST_F(BuiltInSummaryServiceTest, ALoadSupersededWhileFetchingFilesNeverReachesTheRuntime)
{
    placeModel(modelID);
    placeModel(otherModelID);
    const auto first = service.modelTask(modelID); // starts on the next turn of the event loop
    // Neither load has begun when this call cancels the first, so the first ends with a
    // cancellation before it gets to the runtime.
    const auto second = service.modelTask(otherModelID);
    EXPECT_THROW(resultOf(first), CancellationError);
    resultOf(second);
    EXPECT_EQ(runtime->loadedFolders, QStringList{service.modelDirectory(otherModelID)});
}

TEST_F(BuiltInSummaryServiceTest, AFailedPreloadFailsTheNextSummaryOnceAndTheOneAfterLoadsAgain)
{
    const auto preload = service.modelTask(modelID); // no files and no hub
    ASSERT_TRUE(QTest::qWaitFor([&] { return preload->isFinished(); }, 60'000));
    // A failed load is kept: asking again returns the same failed task and does not start another.
    EXPECT_EQ(service.modelTask(modelID), preload);

    placeModel(modelID); // the failure stays until a summary has received it
    try {
        summarize(shortTranscript());
        FAIL() << "the summary did not fail";
    } catch (const BuiltInSummaryError& error) {
        EXPECT_EQ(error.kind(), BuiltInSummaryError::Case::modelListingFailed);
        EXPECT_EQ(error.message(), "Couldn't fetch the file list for “acme/tiny” from Hugging Face — check the "
                                   "model id and your connection.");
    }
    EXPECT_TRUE(runtime->cacheCalls.isEmpty()) << "a load failure does not touch the cache";
    EXPECT_TRUE(runtime->loadedFolders.isEmpty());

    // The summary above has taken the failure, so this one starts a new load, which finds the
    // config.json placed in the meantime. "Summary." is the reply the runtime gives when none is
    // scripted.
    EXPECT_EQ(summarize(shortTranscript()), "Summary.");
    EXPECT_EQ(runtime->loadedFolders.size(), 1);
}

TEST_F(BuiltInSummaryServiceTest, ARuntimeLoadErrorReachesTheSummaryUnchanged)
{
    placeModel(modelID);
    // The exception must arrive with its own type and text, not wrapped in a BuiltInSummaryError.
    runtime->loadError = std::make_exception_ptr(std::runtime_error("The weights are truncated."));
    try {
        summarize(shortTranscript());
        FAIL() << "the summary did not fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The weights are truncated.");
    }
    // The load was announced before it failed, and no generation followed.
    EXPECT_EQ(eventKinds(), QList<Kind>{Kind::loadingModel});
}

TEST_F(BuiltInSummaryServiceTest, AnInvalidModelIdFailsWithItsMessage)
{
    try {
        // The id has no slash, so it is refused as invalid before any load.
        summarize(shortTranscript(), "tiny");
        FAIL() << "the summary did not fail";
    } catch (const BuiltInSummaryError& error) {
        EXPECT_EQ(error.kind(), BuiltInSummaryError::Case::invalidModelID);
    }
}

TEST_F(BuiltInSummaryServiceTest, AShortTranscriptIsOneStreamedRequest)
{
    placeModel(modelID);
    // One inner list per request, whose strings are the pieces of that reply. The partial texts
    // add them up, so the last equals the summary.
    runtime->replies = {{"The ", "talk ", "greets."}};
    const QString summary = summarize(shortTranscript());

    EXPECT_EQ(summary, "The talk greets.");
    EXPECT_EQ(partials, (QStringList{"The ", "The talk ", "The talk greets."}));
    EXPECT_EQ(eventKinds(), (QList<Kind>{Kind::loadingModel, Kind::generating}));
    ASSERT_EQ(runtime->requests.size(), 1u);
    const auto& request = runtime->requests[0];
    EXPECT_EQ(request.session.instructions, SummaryPrompts::systemPrompt(settings));
    EXPECT_EQ(request.session.maxTokens, 8000);
    // A segment becomes one line with its start time and trimmed text: the one starting at 4
    // seconds with "  General news. " gives "[00:00:04] General news."
    EXPECT_EQ(request.prompt, SummaryPrompts::userPrompt(settings, "Talk") + "\n\n---\nTRANSCRIPT\n---\n\n"
                                  + "[00:00:00] Hello there.\n[00:00:04] General news.");
    // The limit is set once for the summary, and the cache is emptied after its single request.
    EXPECT_EQ(runtime->cacheCalls, (QStringList{cacheLimit, "clear"}));
}

TEST_F(BuiltInSummaryServiceTest, AModelAlreadyLoadedIsReusedWithoutEventsOfItsLoad)
{
    placeModel(modelID);
    summarize(shortTranscript());
    // Without the folder a second load would fail, so the next summary succeeds only if the model
    // in memory is used.
    QDir(service.modelDirectory(modelID)).removeRecursively(); // the loaded model stays in memory
    // A reply without pieces is valid: the summary is empty and no partial text is reported.
    runtime->replies = {{}};
    EXPECT_EQ(summarize(shortTranscript()), "");
    EXPECT_TRUE(partials.isEmpty());
    EXPECT_EQ(eventKinds(), QList<Kind>{Kind::generating});
    EXPECT_EQ(runtime->loadedFolders.size(), 1);
}

TEST_F(BuiltInSummaryServiceTest, ASummaryAfterAPreloadShowsOnlyWhatHappensOnceItHasStarted)
{
    placeModel(modelID);
    runtime->holdLoads = true;
    // The returned task is dropped, and the load goes on regardless.
    service.modelTask(modelID); // reports "loading" to nobody
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->pendingLoads() == 1; }, 60'000));
    // The timer can fire only once summarize() turns the event loop, so the load is still held
    // when the summary is started. Releasing it directly here could end the load too early to test
    // a summary that joins it.
    QTimer::singleShot(0, [this] { runtime->releaseLoad(); });
    summarize(shortTranscript());
    // The loading status was reported before this summary existed, so it is not repeated for it.
    EXPECT_EQ(eventKinds(), QList<Kind>{Kind::generating});
    EXPECT_EQ(runtime->loadedFolders.size(), 1);
}

TEST_F(BuiltInSummaryServiceTest, ALongTranscriptIsWrittenAsNotesPerPartAndAMerge)
{
    placeModel(modelID);
    // Replies are used in order: one for each of the three parts, then the merge.
    runtime->replies = {{"notes ", "one"}, {"notes two"}, {"notes three"}, {"Final ", "summary."}};
    const QString summary = summarize(threePartTranscript());

    EXPECT_EQ(summary, "Final summary.");
    EXPECT_EQ(partials, (QStringList{"Final ", "Final summary."})) << "parts are not streamed";
    ASSERT_EQ(events.size(), 5);
    EXPECT_EQ(kindOf(events[0]), Kind::loadingModel);
    // Events 1 to 3 are the parts, between the load at 0 and the merge's generating status at 4.
    for (int part = 1; part <= 3; ++part)
        EXPECT_EQ(events[part].status, QString("Summarizing part %1 of 3…").arg(part));
    EXPECT_EQ(kindOf(events[4]), Kind::generating);

    ASSERT_EQ(runtime->requests.size(), 4u);
    const auto segments = threePartTranscript();
    for (int part = 1; part <= 3; ++part) {
        // Notes for a part get 3000 tokens; the merge below gets the 8000 of a single request.
        EXPECT_EQ(runtime->requests[part - 1].session.maxTokens, 3000);
        EXPECT_EQ(runtime->requests[part - 1].prompt,
                  SummaryPrompts::partPrompt(settings, part, 3, SummaryPrompts::transcriptText({segments[part - 1]})));
    }
    EXPECT_EQ(runtime->requests[3].session.maxTokens, 8000);
    // The merge receives the complete notes in the order of the parts, with the pieces "notes "
    // and "one" joined to "notes one".
    EXPECT_EQ(runtime->requests[3].prompt,
              SummaryPrompts::mergePrompt(settings, "Talk", {"notes one", "notes two", "notes three"}));
    // One limit for the whole summary and one clear for each of the four requests.
    EXPECT_EQ(runtime->cacheCalls, (QStringList{cacheLimit, "clear", "clear", "clear", "clear"}));
}

TEST_F(BuiltInSummaryServiceTest, APartAndMergeSummaryCancelledDuringAPartStopsBeforeTheNext)
{
    placeModel(modelID);
    runtime->throwsWhenCancelled = false; // the reply ends early; the service stops before the next part
    std::stop_source stop;
    // Requests the stop when the first part's reply is over, which places the cancellation between
    // two parts.
    runtime->afterReply = [&stop](const auto&) { stop.request_stop(); };
    EXPECT_THROW(summarize(threePartTranscript(), modelID, stop.get_token()), CancellationError);
    EXPECT_EQ(runtime->requests.size(), 1u);
    // One request ran but the cache is cleared twice: once more than in the finished summaries
    // above, where clears and requests match.
    EXPECT_EQ(runtime->cacheCalls, (QStringList{cacheLimit, "clear", "clear"}));

    runtime->afterReply = {};
    summarize(shortTranscript()); // the handler of the cancelled summary is gone
    EXPECT_EQ(eventKinds(), QList<Kind>{Kind::generating});
}

TEST_F(BuiltInSummaryServiceTest, AGenerationErrorEmptiesTheCacheAndReachesTheCaller)
{
    placeModel(modelID);
    runtime->replyError = std::make_exception_ptr(std::runtime_error("The text is too long."));
    EXPECT_THROW(summarize(shortTranscript()), std::runtime_error);
    // The failed request is followed by a clear just like a successful one, so the cache does not
    // stay filled after an error.
    EXPECT_EQ(runtime->cacheCalls, (QStringList{cacheLimit, "clear"}));
}

TEST_F(BuiltInSummaryServiceTest, WithSplittingOffALongTranscriptIsOneRequest)
{
    placeModel(modelID);
    // The same transcript makes four requests with splitting on. Here it goes out whole, with the
    // token limit of a single request.
    settings.setChunkLongTranscripts(false);
    summarize(threePartTranscript());
    ASSERT_EQ(runtime->requests.size(), 1u);
    EXPECT_EQ(runtime->requests[0].session.maxTokens, 8000);
}

} // namespace
