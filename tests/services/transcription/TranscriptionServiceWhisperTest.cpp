// The transcription service over the real Whisper engine: the model file is
// fetched from a loopback model hub, loaded, and run on generated audio. The
// model has random weights (no real one can be downloaded here), so the text
// is meaningless; what is checked is the road from file to result.

#include "engines/whisper/support/ModelFileWriter.h"
#include "platform/tasks/CancellationError.h"
#include "platform/tasks/MainThread.h"
#include "services/transcription/TranscriptionReports.h"
#include "services/transcription/TranscriptionService.h"
#include "services/transcription/WhisperSpeechEngine.h"
#include "support/ChildTestRun.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaFixtures.h"
#include "support/WaitForTask.h"

#include <QFile>
#include <QTest>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace {

using Kind = TranscriptionReport::Kind;

// Set in the child process alone, where it lets the disabled test below run in earnest.
const char* const kChildMark = "SKIMWELL_MODEL_CUT_CHILD";

QProcessEnvironment processEnvironmentWithChildMark()
{
    QProcessEnvironment environment;
    environment.insert(kChildMark, "1");
    return environment;
}

// The real loader, whose first load runs out of memory as a large model can
// on a small machine.
class LoaderOutOfMemoryOnce : public WhisperModelLoader
{
public:
    using WhisperModelLoader::WhisperModelLoader;
    // Without co_await or co_return this is a plain function and not a coroutine, so the exception
    // leaves at the call itself and is not stored in a task. From the second call on, the real
    // loader's task is passed through.
    QCoro::Task<std::shared_ptr<SpeechEngine>> create(QString modelPath) override
    {
        if (!m_failed) {
            // Set before the throw, so that the next call gets through.
            m_failed = true;
            throw std::bad_alloc();
        }
        return WhisperModelLoader::create(std::move(modelPath));
    }

private:
    bool m_failed = false;
};

// The real engine, noting on its own threads the fraction each of its window
// reports carries, beside what the service makes of them.
class EngineNotingFractions : public SpeechEngine
{
public:
    explicit EngineNotingFractions(std::shared_ptr<SpeechEngine> engine) : m_engine(std::move(engine)) {}

    // Passes the run on to the real engine with just the window callback replaced; the stop token
    // and the segment callback go through as they came.
    Result transcribe(const QString& audioPath, const DecodingSettings& settings, const Callbacks& callbacks) override
    {
        Callbacks noting = callbacks;
        // Refers to the caller's `callbacks`, so it may be called only while this method runs. The
        // caller must have set onWindow, as it is called without a check.
        noting.onWindow = [this, &callbacks](const WindowProgress& window) {
            {
                // Held just for the append: the service's own callback below runs outside the
                // lock.
                std::lock_guard lock(m_mutex);
                m_fractions.append(window.fraction);
            }
            callbacks.onWindow(window);
        };
        return m_engine->transcribe(audioPath, settings, noting);
    }
    /// The fractions noted since the last call.
    QList<double> takeFractions()
    {
        // Reading and emptying are one step under the lock, so a call after each run yields the
        // fractions of that run alone.
        std::lock_guard lock(m_mutex);
        return std::exchange(m_fractions, {});
    }

private:
    std::shared_ptr<SpeechEngine> m_engine;
    std::mutex m_mutex;
    QList<double> m_fractions;
};

// The real loader, keeping the engine it made so that a test can read the
// engine's own fractions beside what the service reports.
class LoaderKeepingTheEngine : public WhisperModelLoader
{
public:
    using WhisperModelLoader::WhisperModelLoader;
    QCoro::Task<std::shared_ptr<SpeechEngine>> create(QString modelPath) override
    {
        // The real load comes first; if it throws, `engine` keeps its former value.
        std::shared_ptr<SpeechEngine> made = co_await WhisperModelLoader::create(std::move(modelPath));
        engine = std::make_shared<EngineNotingFractions>(made);
        // The service gets the engine as its base type while the loader keeps the full type. Both
        // share one object, so what is noted during a run can be read here afterwards.
        std::shared_ptr<SpeechEngine> kept = engine;
        co_return kept;
    }

    // Null until the first load is done.
    std::shared_ptr<EngineNotingFractions> engine;
};

// The real engine, whose model file is cut to half its length by "another
// program" at the first window report of the run it is armed for.
class EngineWhoseFileIsCut : public SpeechEngine
{
public:
    EngineWhoseFileIsCut(std::shared_ptr<SpeechEngine> engine, QString modelPath)
        : m_engine(std::move(engine)), m_modelPath(std::move(modelPath))
    {
    }

    // Passes the run on with the window callback replaced, so that the cut falls in the middle of
    // a run, when the engine has already begun to use the model.
    Result transcribe(const QString& audioPath, const DecodingSettings& settings, const Callbacks& callbacks) override
    {
        Callbacks cutting = callbacks;
        cutting.onWindow = [this, &callbacks](const WindowProgress& window) {
            // The exchange lets just one window report make the cut, even if reports come from
            // several threads, and leaves the engine disarmed for later runs. The report is
            // forwarded afterwards as usual.
            if (armed.exchange(false))
                QFile::resize(m_modelPath, QFileInfo(m_modelPath).size() / 2);
            callbacks.onWindow(window);
        };
        return m_engine->transcribe(audioPath, settings, cutting);
    }
    // Forwarded, so that whoever asks hears the real engine's answer about its file.
    bool modelUnchanged() const override { return m_engine->modelUnchanged(); }

    // Set by the test and read on whichever thread reports a window.
    std::atomic<bool> armed{false};

private:
    std::shared_ptr<SpeechEngine> m_engine;
    QString m_modelPath;
};

class LoaderOfEnginesWhoseFileIsCut : public WhisperModelLoader
{
public:
    using WhisperModelLoader::WhisperModelLoader;
    QCoro::Task<std::shared_ptr<SpeechEngine>> create(QString modelPath) override
    {
        // The path is copied here and not moved, because the wrapper below needs it too.
        std::shared_ptr<SpeechEngine> made = co_await WhisperModelLoader::create(modelPath);
        engine = std::make_shared<EngineWhoseFileIsCut>(made, modelPath);
        // Reached only when the real load succeeded; a load that throws is not counted.
        ++loads;
        std::shared_ptr<SpeechEngine> kept = engine;
        co_return kept;
    }

    std::shared_ptr<EngineWhoseFileIsCut> engine;
    int loads = 0;
};

// Gives each test a folder, a small random model and a loopback hub of its own, so no test finds a
// model that another one installed. A test that needs another loader or another hub replaces
// `service` or the server's handler before its first run.
class TranscriptionServiceWhisperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hub's own copy, kept apart from `Models`, where the loader puts what it downloads.
        const QString model = folder.filePath("served/ggml-tiny.bin");
        QDir().mkpath(folder.filePath("served"));
        whisper::test::RandomModelRecipe recipe;
        recipe.hparams = whisper::test::tinyTestDimensions();
        whisper::test::writeRandomModel(model.toStdString(), recipe);
        QFile file(model);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        modelBytes = file.readAll();
        // The handler holds its own copy of the bytes and does not read the fixture's member.
        server.setHandler([bytes = modelBytes](const HttpRequest& request) {
            if (request.pathOnly() == "/test/whisper/resolve/main/ggml-tiny.bin")
                return HttpResponse::withStatus(200, bytes);
            // This also answers the request for the listing, so with this handler the model has to
            // be fetched without one.
            return HttpResponse::withStatus(404);
        });
        service = std::make_unique<TranscriptionService>(std::make_unique<WhisperModelLoader>(configuration()));
    }

    /// Runs the service on `path`; the batches it streams are left in `transcript`.
    TranscriptionResult transcribe(const QString& path)
    {
        // Keeps just the kinds. `events` gathers over several runs until a test clears it, while
        // `transcript` starts empty with each call.
        const ProgressHandler onProgress = [this](const WorkProgress& progress) {
            events.append(TranscriptionReport::of(progress).kind);
        };
        transcript.clear();
        const TranscriptionService::SegmentsHandler onSegments = [this](const QList<TranscriptSegment>& batch) {
            transcript.append(batch);
        };
        return waitForTask(
            service->transcribe(QUrl::fromLocalFile(path), "tiny", std::nullopt, onProgress, {}, onSegments, {}));
    }

    QString installedModel() const { return folder.filePath("Models/test/whisper/ggml-tiny.bin"); }
    // The downloads of the model file, leaving out the hub's listings.
    qsizetype modelRequests() const { return server.requestsTo("/test/whisper/resolve/main/ggml-tiny.bin"); }
    WhisperModelLoader::Configuration configuration() const
    {
        // `test/whisper` turns up again in the hub's paths and below `Models`, so the paths in
        // this fixture have to change together with it.
        return {server.url(), "test/whisper", folder.filePath("Models")};
    }

    QTemporaryDir folder;
    QByteArray modelBytes;
    // Declared ahead of `service` and so destroyed after it: the hub is still up while the service
    // is torn down.
    LoopbackHttpServer server;
    std::unique_ptr<TranscriptionService> service;
    QList<Kind> events;
    QList<TranscriptSegment> transcript;
};

TEST_F(TranscriptionServiceWhisperTest, FetchesLoadsAndRunsTheModelOnceForTwoFiles)
{
    const QString audio = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(audio, 3.0)) << MediaFixtures::lastError().toStdString();
    const TranscriptionResult first = transcribe(audio);
    EXPECT_TRUE(QFile::exists(folder.filePath("Models/test/whisper/ggml-tiny.bin")));
    EXPECT_TRUE(events.contains(Kind::downloadingModel));
    EXPECT_TRUE(events.contains(Kind::loadingModel));
    EXPECT_TRUE(events.contains(Kind::progress));
    EXPECT_GT(first.wallClockSeconds, 0);
    // Compares neighbours from the second segment on. A transcript with no segment or just one
    // passes, which matters as the text of a random model cannot be foreseen.
    for (qsizetype i = 1; i < transcript.size(); ++i)
        EXPECT_LE(transcript[i - 1].start, transcript[i].start);
    EXPECT_EQ(service->loadedModel(), "tiny");

    const QString video = folder.filePath("clip.mp4");
    ASSERT_TRUE(MediaFixtures::video(video, {})) << MediaFixtures::lastError().toStdString();
    // From here on the list speaks of the second run alone.
    events.clear();
    transcribe(video);
    EXPECT_TRUE(events.contains(Kind::extractingAudio));
    EXPECT_FALSE(events.contains(Kind::downloadingModel));
    // Counted over both runs: the second file used the model that was already there.
    EXPECT_EQ(modelRequests(), 1);
}

TEST_F(TranscriptionServiceWhisperTest, SegmentsOfManyWindowsArriveInTimeOrderAndProgressNeverFalls)
{
    const QString audio = folder.filePath("long.wav");
    ASSERT_TRUE(MediaFixtures::tone(audio, 12.0)) << MediaFixtures::lastError().toStdString();
    QList<TranscriptSegment> discovered;
    QList<double> fractions;
    const ProgressHandler onProgress = [&](const WorkProgress& progress) {
        const TranscriptionReport report = TranscriptionReport::of(progress);
        if (report.kind == Kind::progress)
            fractions.append(report.fraction);
    };
    const TranscriptionService::SegmentsHandler onSegments = [&](const QList<TranscriptSegment>& batch) {
        discovered.append(batch);
    };
    // The handlers refer to locals of this test, which outlive the run because it is waited for
    // here.
    const TranscriptionResult result = waitForTask(
        service->transcribe(QUrl::fromLocalFile(audio), "tiny", std::nullopt, onProgress, {}, onSegments, {}));
    // Every segment has come by the time the run returns: nothing posted
    // before the end is still on its way.
    const QList<TranscriptSegment> returned = discovered;
    bool reached = false;
    // A marker posted behind whatever is still queued. Once it has run, a segment that was late
    // would have been added to `discovered` and would show as a difference from the copy.
    postToMainThread([&] { reached = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }, 60'000));
    ASSERT_EQ(discovered.size(), returned.size());
    EXPECT_EQ(discovered, returned);
    // Compares with a plain less-than, so segments that start at the same time count as sorted.
    EXPECT_TRUE(std::is_sorted(discovered.begin(), discovered.end(),
                               [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.start < b.start; }));
    // Stays empty without segments, as the audio length of such a run does. Otherwise it is the
    // largest end: 2.0, 5.0 and 4.0 give 5.0.
    std::optional<double> latestEnd;
    for (const TranscriptSegment& segment : discovered)
        latestEnd = std::max(latestEnd.value_or(segment.end), segment.end);
    EXPECT_EQ(result.audioSeconds, latestEnd);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
}

TEST_F(TranscriptionServiceWhisperTest, EveryRunsFractionStartsAtZeroNeverFallsAndEndsAtOne)
{
    auto keeping = std::make_unique<LoaderKeepingTheEngine>(configuration());
    // Taken before the move, as the service owns the loader afterwards.
    LoaderKeepingTheEngine* loader = keeping.get();
    service = std::make_unique<TranscriptionService>(std::move(keeping));
    const QString shortFile = folder.filePath("short.wav");
    const QString longFile = folder.filePath("long.wav");
    ASSERT_TRUE(MediaFixtures::tone(shortFile, 2.0)) << MediaFixtures::lastError().toStdString();
    ASSERT_TRUE(MediaFixtures::tone(longFile, 9.0)) << MediaFixtures::lastError().toStdString();

    // Per run: the fractions the service reported, and the fractions the
    // engine's own window reports carried. A random model retries its
    // windows at every temperature.
    QList<double> reported[3];
    QList<double> engineCarried[3];
    // The short file comes again after the long one, so the third run would show a fraction
    // carried over from the longer run before it.
    const QString files[] = {shortFile, longFile, shortFile};
    int current = 0;
    for (int run = 0; run < 3; ++run) {
        current = run;
        // `run` is copied into the handler while `current` is read when a report comes: a late
        // report of run 0 finds `current` at 1 and is dropped instead of landing in the wrong
        // list.
        const ProgressHandler onProgress = [&, run](const WorkProgress& progress) {
            if (run != current)
                return; // a report of an earlier run that came late
            const TranscriptionReport report = TranscriptionReport::of(progress);
            if (report.kind == Kind::progress)
                reported[run].append(report.fraction);
        };
        waitForTask(service->transcribe(QUrl::fromLocalFile(files[run]), "tiny", std::nullopt, onProgress, {}, {}, {}));
        // Emptied after each run; otherwise the second list would begin with the fractions of the
        // first.
        engineCarried[run] = loader->engine->takeFractions();
    }

    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // Guards front() and back(), and leaves room for the service's own two values, which are
        // taken off below: 0, 0.4, 0.9, 1 leaves 0.4, 0.9 to compare with the engine's.
        ASSERT_GE(reported[run].size(), 2);
        EXPECT_EQ(reported[run].front(), 0.0);
        EXPECT_TRUE(std::is_sorted(reported[run].begin(), reported[run].end()));
        EXPECT_EQ(reported[run].back(), 1.0);
        // Between its own 0 and 1 the service shows what the engine pushed, as it came.
        EXPECT_EQ(reported[run].mid(1, reported[run].size() - 2), engineCarried[run]);
        // Ends the test here if the engine pushed nothing, since front() needs an element.
        ASSERT_FALSE(engineCarried[run].isEmpty());
        EXPECT_LT(engineCarried[run].front(), 1.0) << "a reused engine starts again from the run's own fraction";
        EXPECT_TRUE(std::is_sorted(engineCarried[run].begin(), engineCarried[run].end()));
    }
}

TEST_F(TranscriptionServiceWhisperTest, LoadingModelFollowsTheLastDownloadPercentage)
{
    const QString audio = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(audio, 1.0));
    QList<TranscriptionReport> reports;
    const TranscriptionRecorder recorder{&reports};
    waitForTask(service->transcribe(QUrl::fromLocalFile(audio), "tiny", std::nullopt, recorder.progress(), {}, {}, {}));

    // Makes a predicate for one kind; the inner lambda copies `kind`, so it can be used after the
    // outer call has returned.
    const auto isKind = [](Kind kind) { return [kind](const TranscriptionReport& r) { return r.kind == kind; }; };
    const auto loading = std::find_if(reports.begin(), reports.end(), isKind(Kind::loadingModel));
    ASSERT_NE(loading, reports.end());
    // Splits the reports at the loading one: a download percentage must lie before it, and none
    // may follow.
    EXPECT_TRUE(std::any_of(reports.begin(), loading, isKind(Kind::downloadingModel)));
    EXPECT_TRUE(std::none_of(loading, reports.end(), isKind(Kind::downloadingModel)));
}

TEST_F(TranscriptionServiceWhisperTest, AStopEndsTheAudioDecodeAtItsNextPacket)
{
    // Uses the loader and the engine without the service, so that the error seen is the one the
    // engine itself throws.
    WhisperModelLoader loader(configuration());
    const QString model = waitForTask(loader.downloadModel("tiny", {}, {}));
    const std::shared_ptr<SpeechEngine> engine = waitForTask(loader.create(model));
    const QString audio = folder.filePath("long.wav");
    // Long audio, so that reading it takes many packets and stopping early is different from
    // finishing.
    ASSERT_TRUE(MediaFixtures::tone(audio, 120.0)) << MediaFixtures::lastError().toStdString();

    std::stop_source stop;
    // Requested before the call, so the outcome does not hang on timing.
    stop.request_stop();
    int windows = 0;
    EXPECT_THROW(engine->transcribe(audio, {},
                                    {.onWindow = [&](const SpeechEngine::WindowProgress&) { ++windows; },
                                     .stop = stop.get_token()}),
                 CancellationError);
    // The run ended before the first window was reported.
    EXPECT_EQ(windows, 0);
}

TEST_F(TranscriptionServiceWhisperTest, AMissingModelFailsAndKeepsNoEngine)
{
    // Replaces the fixture's handler, so that the model file is missing on the hub as well.
    server.setHandler([](const HttpRequest&) { return HttpResponse::withStatus(404); });
    const QString audio = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(audio, 1.0));
    EXPECT_THROW(transcribe(audio), std::exception);
    EXPECT_FALSE(service->loadedModel());
    // A failed download leaves nothing under the final name, where a later run would take it for a
    // model.
    EXPECT_FALSE(QFile::exists(folder.filePath("Models/test/whisper/ggml-tiny.bin")));
}

TEST_F(TranscriptionServiceWhisperTest, ADamagedModelFileOnDiskIsFetchedAgain)
{
    // A model file cut short under its final name, as a disk fault might leave it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installedModel()).path()));
    QFile damaged(installedModel());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Half of a real model: the beginning is genuine and the rest is missing.
    damaged.write(modelBytes.left(modelBytes.size() / 2));
    damaged.close();
    const QString audio = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(audio, 1.0));

    transcribe(audio);

    EXPECT_EQ(service->loadedModel(), "tiny");
    // One download was enough to replace the damaged file.
    EXPECT_EQ(modelRequests(), 1);
    QFile healed(installedModel());
    ASSERT_TRUE(healed.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole model files as EXPECT_EQ
    // would.
    EXPECT_TRUE(healed.readAll() == modelBytes);
}

TEST_F(TranscriptionServiceWhisperTest, ADamagedModelOnTheHubFailsAfterOneDownload)
{
    const QByteArray broken = modelBytes.left(modelBytes.size() / 2);
    // Answers any path with the broken bytes, the listing included.
    server.setHandler([broken](const HttpRequest&) { return HttpResponse::withStatus(200, broken); });
    const QString audio = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(audio, 1.0));

    EXPECT_THROW(transcribe(audio), std::exception);

    EXPECT_FALSE(service->loadedModel());
    // A file that does not load straight after its download is not fetched a second time in the
    // same run, so a bad file on the hub cannot cause endless downloads.
    EXPECT_EQ(modelRequests(), 1);
    // The broken file is not left in place for the next run to find.
    EXPECT_FALSE(QFile::exists(installedModel()));
}

TEST_F(TranscriptionServiceWhisperTest, AModelThatFailsForWantOfMemoryIsKept)
{
    service = std::make_unique<TranscriptionService>(std::make_unique<LoaderOutOfMemoryOnce>(configuration()));
    const QString audio = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(audio, 1.0));

    EXPECT_THROW(transcribe(audio), std::bad_alloc);
    // Running out of memory says nothing about the file, so it stays, unlike a file that turns out
    // to be damaged.
    EXPECT_TRUE(QFile::exists(installedModel()));
    EXPECT_FALSE(service->loadedModel());

    transcribe(audio);
    EXPECT_EQ(service->loadedModel(), "tiny");
    // The second run loaded the file that the first had downloaded.
    EXPECT_EQ(modelRequests(), 1);
}

// Runs the next test in a process of its own. Should the cut end that process, this one lives on
// and reports it as an end other than `passed`.
TEST(TranscriptionServiceModelChangeTest, AModelFileCutUnderARunFailsItInWordsAndTheNextRunLoadsItAgain)
{
    // The name is a plain string and has to match the suite and test name below to the letter.
    const ChildTestRun child = ChildTestRun::run(
        "TranscriptionServiceWhisperTest.DISABLED_CutsTheModelFileUnderARun", processEnvironmentWithChildMark());
    EXPECT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
}

// The DISABLED_ prefix keeps GoogleTest from running this in an ordinary pass; the check of the
// mark covers a pass that includes disabled tests.
TEST_F(TranscriptionServiceWhisperTest, DISABLED_CutsTheModelFileUnderARun)
{
    if (!qEnvironmentVariableIsSet(kChildMark))
        GTEST_SKIP() << "runs in a child process";
    auto loader = std::make_unique<LoaderOfEnginesWhoseFileIsCut>(configuration());
    // Bound before the move; the loader then lives in the service, so this holds only as long as
    // `service` is not replaced.
    LoaderOfEnginesWhoseFileIsCut& loads = *loader;
    service = std::make_unique<TranscriptionService>(std::move(loader));
    const QString audio = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(audio, 3.0)) << MediaFixtures::lastError().toStdString();
    transcribe(audio);
    // A copy, because the next call to transcribe() clears `transcript`.
    const QList<TranscriptSegment> before = transcript;

    // Possible only after a first run, as the engine is made when the model is loaded. The cut
    // comes at the next run's first window report.
    loads.engine->armed = true;
    try {
        transcribe(audio);
        // Records the failure but does not return, so the checks after it still run.
        ADD_FAILURE() << "the run ended as if the model file were whole";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(),
                     "The speech model file ggml-tiny.bin changed on disk while it was in use; try again to load it anew.");
    }

    // The cut file no longer loads: it is fetched again, and the run is the one before.
    transcribe(audio);
    const QList<TranscriptSegment> after = transcript;
    // The load of the first run and the one after the second download; a try at the cut file that
    // fails is not counted.
    EXPECT_EQ(loads.loads, 2);
    EXPECT_EQ(modelRequests(), 2);
    // Keeps the loop below from reading past the end of the shorter list.
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].text, before[i].text);
}

TEST_F(TranscriptionServiceWhisperTest, AModelFileWrittenOverBetweenRunsIsLoadedAgainForTheNextRun)
{
    auto loader = std::make_unique<LoaderOfEnginesWhoseFileIsCut>(configuration());
    LoaderOfEnginesWhoseFileIsCut& loads = *loader;
    service = std::make_unique<TranscriptionService>(std::move(loader));
    const QString audio = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(audio, 1.0));
    transcribe(audio);

    QFile copy(installedModel()); // as cp does: cut to nothing, then written
    // Opening it this way empties the file that the loaded engine came from. The bytes written
    // next are the same as before, so the new load cannot be due to different content.
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copy.write(modelBytes);
    copy.close();
    events.clear();
    transcribe(audio);

    // The engine was made anew although the variant is the same, while the count of downloads
    // below stays at one: the file on disk was whole.
    EXPECT_EQ(loads.loads, 2);
    EXPECT_TRUE(events.contains(Kind::loadingModel));
    EXPECT_EQ(modelRequests(), 1);
}

TEST_F(TranscriptionServiceWhisperTest, AnUnreachableHubSaysTheSpeechModelCouldNotBeDownloaded)
{
    // Listening for a moment yields a free port; once it is closed again, a connection to it is
    // refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QUrl nothingListens(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    // This local hides the fixture's method of the same name and points to the closed port instead
    // of the loopback hub.
    WhisperModelLoader::Configuration configuration{nothingListens, "test/whisper", folder.filePath("Models")};
    service = std::make_unique<TranscriptionService>(std::make_unique<WhisperModelLoader>(configuration));
    const QString audio = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(audio, 1.0));

    try {
        transcribe(audio);
        FAIL() << "the transcription succeeded";
    } catch (const DownloadError& error) {
        // The first part says what failed for the user, the second passes on the cause from the
        // network.
        EXPECT_EQ(error.message(), "Could not download the speech model: Could not connect to the server.");
    }
    EXPECT_FALSE(service->loadedModel());
}

TEST_F(TranscriptionServiceWhisperTest, AModelOnDiskIsCheckedNotDownloadedWhileTheHubHoldsTheListing)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installedModel()).path()));
    QFile file(installedModel());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The whole model, in place before the first run, so there is nothing to download.
    file.write(modelBytes);
    file.close();
    server.setHandler([](const HttpRequest& request) {
        if (request.pathOnly() == "/api/models/test/whisper/tree/main")
            return HttpResponse::stream("application/json"); // holds the connection
        // The model file is refused too, so a try at downloading it would not go unnoticed.
        return HttpResponse::withStatus(404);
    });
    // The listing never answers, so nothing races this limit.
    WhisperModelLoader::Configuration held = configuration();
    // Shortens the wait for the listing when the file is already on disk; the hub never finishes
    // its answer, so the run goes on only once this limit is up.
    held.limits.listingWithFileOnDisk = std::chrono::milliseconds(50);
    service = std::make_unique<TranscriptionService>(std::make_unique<WhisperModelLoader>(held));
    const QString audio = folder.filePath("tone.wav");
    ASSERT_TRUE(MediaFixtures::tone(audio, 1.0));

    QStringList statuses;
    const ProgressHandler onProgress = [&](const WorkProgress& progress) {
        // Reports without a status, such as plain fractions, are left out, so that the list can be
        // compared as a whole.
        if (progress.status)
            statuses.append(*progress.status);
    };
    waitForTask(service->transcribe(QUrl::fromLocalFile(audio), "tiny", std::nullopt, onProgress, {}, {}, {}));

    // An exact match: no download status may appear between the check and the load.
    EXPECT_EQ(statuses, (QStringList{"Checking model…", "Loading model…"}));
    EXPECT_EQ(modelRequests(), 0);
}

} // namespace
