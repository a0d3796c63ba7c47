/*
 * Drives the transcription service with a scripted engine and loader, so that a test decides what
 * the engine finds, when a run ends and whether the download fails. The fixture hands the loader
 * to the service but keeps a plain pointer to it; a test writes the script through that pointer,
 * runs the service until its task is over, and then compares the collected reports, the result and
 * what the engine was given. The stats line is tested on plain result values. The removal of old
 * exports is tested on a folder of files with made-up ages.
 */
#include "services/transcription/ScriptedSpeechEngine.h"
#include "services/transcription/TranscriptionReports.h"

#include "library/items/VideoItem.h"
#include "platform/media/MediaError.h"
#include "platform/tasks/CancellationError.h"
#include "services/transcription/TranscriptionService.h"
#include "support/MediaFixtures.h"
#include "support/WaitForTask.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Kind = TranscriptionReport::Kind;

// `events` gathers the reports of successive runs until a test clears it, so a test that expects a
// report to be absent from a second run has to clear the list in between.
class TranscriptionServiceTest : public ::testing::Test
{
protected:
    TranscriptionServiceTest()
    {
        auto owned = std::make_unique<ScriptedSpeechEngineLoader>();
        // Taken before the move empties `owned`. From then on the service owns the loader, so
        // `loader` may be used only while `service` lives.
        loader = owned.get();
        service = std::make_unique<TranscriptionService>(std::move(owned));
    }

    // Blocks until the run is over and returns its result; an error of the run is thrown from
    // here, which the tests that expect one rely on.
    TranscriptionResult transcribe(const QString& path, const QString& variant = "base", std::stop_token token = {})
    {
        // The recorder itself is a local, but its handlers copy just the pointer to `events`, so
        // they do not depend on this object.
        const TranscriptionRecorder recorder{&events};
        return waitForTask(service->transcribe(QUrl::fromLocalFile(path), variant, std::nullopt, recorder.progress(),
                                               recorder.liveText(), recorder.segments(), token));
    }
    QList<Kind> kinds() const
    {
        QList<Kind> result;
        for (const auto& event : events)
            result.append(event.kind);
        return result;
    }
    bool hasKind(Kind kind) const { return kinds().contains(kind); }
    /// The transcript the batches make, kept as an item keeps it.
    QList<TranscriptSegment> transcript() const
    {
        // The batches go through the item's own appendSegments, so the order read back is the
        // item's: a batch with 1.5–2.5 ahead of 0.0–1.5 comes back with the segment at 0.0 first.
        // Nothing creates a.wav; the item just needs a source.
        VideoItem item(VideoItem::Source::localFile(QUrl::fromLocalFile(folder.filePath("a.wav"))), "t");
        for (const auto& event : events) {
            if (event.kind == Kind::segmentsDiscovered)
                item.appendSegments(event.segments);
        }
        return item.segments();
    }
    /// The exports in the temporary folder, which is this test process's own.
    static QStringList temporaryAudioFiles()
    {
        // Compared before and after a run, so an export left behind shows even if the folder
        // already held others.
        return QDir(QDir::tempPath()).entryList({"skimwell-*.m4a"}, QDir::Files);
    }

    // Declared ahead of the service and so destroyed after it: the folder is still there while the
    // service is torn down.
    QTemporaryDir folder;
    ScriptedSpeechEngineLoader* loader = nullptr;
    std::unique_ptr<TranscriptionService> service;
    QList<TranscriptionReport> events;
};

TEST_F(TranscriptionServiceTest, AudioFilesAreTranscribedInPlace)
{
    // `talk.MP3` covers an extension in upper case. None of the three files exists, as the
    // scripted engine merely notes the path it is given.
    for (const QString name : {"talk.m4a", "talk.MP3", "talk.wav"}) {
        const QString path = folder.filePath(name);
        // The later segment comes first, so that neither the order of the transcript nor the audio
        // length can come out right by taking the batch as it stands.
        loader->engine->results = {{{{1.5f, 2.5f, " second"}, {0.0f, 1.5f, " first"}}, "en"}};
        const TranscriptionResult result = transcribe(path);
        EXPECT_EQ(loader->engine->transcribedPath, path);
        EXPECT_FALSE(hasKind(Kind::extractingAudio)) << name.toStdString();
        ASSERT_EQ(transcript().size(), 2);
        EXPECT_EQ(transcript()[0], (TranscriptSegment{0.0, 1.5, " first"}));
        EXPECT_EQ(result.language, "en");
        // The latest end, the larger of 2.5 and 1.5, and not the end of the segment streamed last,
        // which is 1.5.
        EXPECT_EQ(result.audioSeconds, 2.5);
        // Without this, the next name would find four segments in transcript() instead of two.
        events.clear();
    }
}

TEST_F(TranscriptionServiceTest, VideoAudioIsExportedToATemporaryFileThatIsRemovedAfterwards)
{
    const QString video = folder.filePath("clip.mp4");
    ASSERT_TRUE(MediaFixtures::video(video, {})) << MediaFixtures::lastError().toStdString();
    const QStringList before = temporaryAudioFiles();
    transcribe(video);
    EXPECT_TRUE(hasKind(Kind::extractingAudio));
    const QString used = loader->engine->transcribedPath;
    EXPECT_TRUE(QFileInfo(used).fileName().startsWith("skimwell-"));
    EXPECT_TRUE(used.endsWith(".m4a"));
    // `skimwell-` is 9 characters long and a UUID without braces 36 (32 hex digits and 4 hyphens).
    // Upper-casing that part must change nothing, since the removal of leftovers passes over names
    // in lower case.
    EXPECT_TRUE(QFileInfo(used).fileName().mid(9, 36).toUpper() == QFileInfo(used).fileName().mid(9, 36));
    // Noted by the engine as its run began. Together with the next check it ties the life of the
    // export to the run.
    EXPECT_TRUE(loader->engine->fileExistedDuringRun);
    EXPECT_FALSE(QFile::exists(used));
    EXPECT_EQ(temporaryAudioFiles(), before);
}

TEST_F(TranscriptionServiceTest, AVideoWithoutSoundHasNoAudioTrack)
{
    const QString video = folder.filePath("silent.mp4");
    MediaFixtures::Video recipe;
    recipe.withAudio = false;
    ASSERT_TRUE(MediaFixtures::video(video, recipe)) << MediaFixtures::lastError().toStdString();
    try {
        transcribe(video);
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below sees just what the run threw.
        FAIL() << "expected an error";
    } catch (const TranscriptionServiceError& error) {
        EXPECT_EQ(error.kind(), TranscriptionServiceError::Case::noAudioTrack);
        EXPECT_STREQ(error.what(), "The file has no audio track.");
    }
    // The missing track is found before the engine is asked for anything.
    EXPECT_FALSE(loader->engine->started);
}

// Reading the file's tracks comes before the export: its failure is the
// media error itself, not a failed extraction.
TEST_F(TranscriptionServiceTest, AVideoThatIsNoMediaFailsWithTheMediaErrorUnchanged)
{
    const QString video = folder.filePath("broken.mp4");
    QFile file(video);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The .mp4 name sends the file down the export path; its content, 4096 times the same letter,
    // is what fails there.
    file.write(QByteArray(4096, 'z'));
    file.close();
    const QStringList before = temporaryAudioFiles();
    try {
        transcribe(video);
        FAIL() << "expected an error";
    } catch (const MediaError& error) {
        EXPECT_STREQ(error.what(), "The file could not be read as audio or video.");
    }
    // This status goes out before the tracks are read, so it is reported even though the run gets
    // no further.
    EXPECT_TRUE(hasKind(Kind::extractingAudio));
    EXPECT_EQ(temporaryAudioFiles(), before);
    EXPECT_FALSE(loader->engine->started);
}

TEST_F(TranscriptionServiceTest, TheModelIsLoadedOnceAndSwitchedOnDemand)
{
    const QString path = folder.filePath("a.wav");
    transcribe(path, "base");
    const auto downloadTexts = [&] {
        QStringList texts;
        for (const auto& event : events) {
            if (event.kind == Kind::downloadingModel)
                texts.append(event.text);
        }
        return texts;
    };
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events[0].kind, Kind::downloadingModel);
    EXPECT_EQ(events[0].text, "Downloading model — 0%");
    EXPECT_TRUE(hasKind(Kind::loadingModel));
    // The loader's 0, 0.5 and 1.0, put into words by the service.
    EXPECT_EQ(downloadTexts(),
              (QStringList{"Downloading model — 0%", "Downloading model — 50%", "Downloading model — 100%"}));
    const auto loading = std::find_if(events.begin(), events.end(),
                                      [](const TranscriptionReport& event) { return event.kind == Kind::loadingModel; });
    // Both ends are ruled out first: std::prev of the first element and reading through end() are
    // undefined.
    ASSERT_NE(loading, events.begin());
    ASSERT_NE(loading, events.end());
    EXPECT_EQ(std::prev(loading)->text, "Downloading model — 100%");
    for (int run = 2; run <= 3; ++run) {
        events.clear();
        transcribe(path, "base");
        EXPECT_FALSE(hasKind(Kind::downloadingModel)) << run;
        EXPECT_FALSE(hasKind(Kind::loadingModel)) << run;
        // One creation after three runs means that the engine of the first run was used again.
        EXPECT_EQ(loader->creations, 1) << run;
    }

    transcribe(path, "small");
    // The loop's last run cleared the list and reported no loading, so this report can only come
    // from the switch to `small`.
    EXPECT_TRUE(hasKind(Kind::loadingModel));
    EXPECT_EQ(loader->downloadedVariants, (QStringList{"base", "small"}));
    EXPECT_EQ(service->loadedModel(), "small");
}

TEST_F(TranscriptionServiceTest, AFailedDownloadLeavesNoEngine)
{
    loader->downloadError = "offline";
    EXPECT_THROW(transcribe(folder.filePath("a.wav")), std::runtime_error);
    EXPECT_FALSE(service->loadedModel());
    loader->downloadError.reset();
    transcribe(folder.filePath("a.wav"));
    // The failed attempt and the one after it each asked for the download; a failure is not
    // remembered as a finished one.
    EXPECT_EQ(loader->downloadedVariants.size(), 2);
}

TEST_F(TranscriptionServiceTest, EventsCarrySegmentsAndLiveTextAndTheSettingsAreTheFixedOnes)
{
    loader->engine->results = {{{{3.0f, 4.0f, " later"}, {1.0f, 2.0f, " sooner"}}, "en"}};
    loader->engine->windowTexts = {"hel", "hello"};
    transcribe(folder.filePath("a.wav"));
    // Posted from the engine's threads, they have all come by the time the run returns.
    ASSERT_TRUE(hasKind(Kind::segmentsDiscovered));
    ASSERT_GE(kinds().count(Kind::liveText), 2);
    QStringList live;
    for (const auto& event : events) {
        if (event.kind == Kind::segmentsDiscovered)
            EXPECT_EQ(event.segments.first().text, " later"); // batches are not sorted
        if (event.kind == Kind::liveText)
            live.append(event.text);
    }
    EXPECT_EQ(live, (QStringList{"hel", "hello"}));
    EXPECT_TRUE(hasKind(Kind::progress));

    const auto& settings = loader->engine->lastSettings;
    // The fixture passes no language, and the engine is handed none.
    EXPECT_FALSE(settings.language);
    EXPECT_EQ(settings.temperature, 0.0f);
    EXPECT_EQ(settings.fallbackCount, 5);
    EXPECT_EQ(settings.sampleLength, 224);
    EXPECT_EQ(settings.concurrentWorkers, 16);
    // 0.6 has no exact binary form, hence the comparison with a tolerance; the zero temperature
    // above is exact.
    EXPECT_FLOAT_EQ(settings.noSpeechThreshold, 0.6f);
}

// The engine pushes its fraction with every window step; the service adds
// the 0 of the start and the 1 of the end, and nothing else.
TEST_F(TranscriptionServiceTest, TheFractionComesWithEveryWindowStepBetweenZeroAndOne)
{
    loader->engine->windowTexts = {"a", "ab", "abc"};
    transcribe(folder.filePath("a.wav"));
    QList<double> fractions;
    for (const auto& event : events) {
        if (event.kind == Kind::progress)
            fractions.append(event.fraction);
    }
    const double window = ScriptedSpeechEngine::windowFraction;
    // Three windows with the same fraction give three reports: the service does not drop a
    // repeated value.
    EXPECT_EQ(fractions, (QList<double>{0.0, window, window, window, 1.0}));
}

TEST_F(TranscriptionServiceTest, NoResultsGiveNoLanguageAndAShortStatsLine)
{
    // With no chunks the engine streams no segments and names no language, but `windowTexts` still
    // makes it report one window.
    loader->engine->results = {};
    const TranscriptionResult result = transcribe(folder.filePath("a.wav"));
    EXPECT_FALSE(result.language);
    EXPECT_FALSE(result.audioSeconds);
    EXPECT_TRUE(result.statsLine().startsWith("took "));
    EXPECT_FALSE(result.statsLine().contains("realtime"));
}

TEST_F(TranscriptionServiceTest, CancellingDuringDecodingStopsTheEngine)
{
    // The engine's wait now ends on the stop alone, so this run would never finish without the
    // request below.
    loader->engine->runUntilStopped = true;
    loader->engine->results = {{{{0.0f, 1.0f, "dropped"}}, "en"}};
    std::stop_source stop;
    // The task is kept and not waited for yet, because the stop has to be requested while it is
    // under way.
    auto task = service->transcribe(QUrl::fromLocalFile(folder.filePath("a.wav")), "base", std::nullopt, {}, {}, {},
                                    stop.get_token());
    // Waiting runs the event loop, and `started` is set as the engine begins. A stop requested
    // earlier could end the run before it reached the engine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->engine->started.load(); }, 60'000));
    stop.request_stop();
    // The scripted engine returns an ordinary result after a stop, so the error does not come from
    // it.
    EXPECT_THROW(waitForTask(task), CancellationError);
}

TEST(TranscriptionResultTest, StatsLine)
{
    struct Case {
        std::optional<QString> language;
        double wallClock;
        std::optional<double> audio;
        const char* expected;
    };
    // Seconds are cut, not rounded (42.7 gives 42s), while the rate uses the uncut time: 525 /
    // 42.7 is 12.3, and 10 / 0.4 is 25.0 although the line says 0s. A time of zero or an unknown
    // audio length leaves the rate out.
    const Case cases[] = {
        {"en", 42.7, 525, "en · took 42s · 12.3x realtime"},
        {std::nullopt, 0.4, 10, "took 0s · 25.0x realtime"},
        {"de", 0, 10, "de · took 0s"},
        {"fr", 3, std::nullopt, "fr · took 3s"},
    };
    for (const Case& c : cases) {
        TranscriptionResult result;
        result.language = c.language;
        result.wallClockSeconds = c.wallClock;
        result.audioSeconds = c.audio;
        EXPECT_EQ(result.statsLine(), QString::fromUtf8(c.expected));
    }
}

// --- Audio left behind by a run a quit cut short ---

class LeftoverAudioTest : public ::testing::Test
{
protected:
    // Asks the service for the name, so the test follows its naming. It is called five times
    // below, and each file needs a name of its own.
    static QString exportName() { return QFileInfo(TranscriptionService::temporaryAudioPath()).fileName(); }
    /// A file in the folder, last changed `age` ago.
    QString place(const QString& name, std::chrono::minutes age)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, as ASSERT returns without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("m4a");
        file.flush(); // a later write would make the file new again
        // An age of 60 minutes becomes 3600 seconds before now.
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * age.count()),
                                     QFileDevice::FileModificationTime));
        return path;
    }
    QTemporaryDir folder;
    // Holds the target of the link, outside the folder that is cleaned, so that it could be
    // reached only through the link.
    QTemporaryDir elsewhere;
    // Half an hour ago, between the ages used below: files of 60 minutes and more are older than
    // the start, the one of 1 minute is newer.
    const QDateTime startedAt = QDateTime::currentDateTimeUtc().addSecs(-30 * 60);
};

TEST_F(LeftoverAudioTest, RemovesOnlyOldFilesNamedAsItsOwnExports)
{
    using namespace std::chrono_literals;
    const QString leftover = place(exportName(), 60min);
    const QString anotherLeftover = place(exportName(), 24h);
    const QString underWay = place(exportName(), 1min);
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // All are old enough to be removed, so it is the name alone that keeps them.
    const QStringList strangers = {
        place("skimwell-" + uuid + ".m4a", 60min),         // lower case: not a name it makes
        place("skimwell-" + uuid.toUpper() + ".m4a.part", 60min),
        place("skimwell-" + uuid.toUpper() + ".mp3", 60min),
        place("skimwell-test-abc123.m4a", 60min),
        place("x-skimwell-" + uuid.toUpper() + ".m4a", 60min),
        place("recording.m4a", 60min),
    };
    // Named as an export, but a link (to someone's file) and a folder.
    QFile target(QDir(elsewhere.path()).filePath("keep.m4a"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    // A day old, so that the age of the target would not spare it if the link were followed.
    ASSERT_TRUE(target.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
    target.close();
    const QString link = folder.filePath(exportName());
    ASSERT_TRUE(QFile::link(target.fileName(), link));
    const QString subfolder = folder.filePath(exportName());
    ASSERT_TRUE(QDir().mkdir(subfolder));

    // Counts `leftover` and `anotherLeftover`.
    EXPECT_EQ(TranscriptionService::removeLeftoverAudio(folder.path(), startedAt), 2);

    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_FALSE(QFileInfo::exists(anotherLeftover));
    EXPECT_TRUE(QFileInfo::exists(underWay)) << "a file changed since the start is a run under way";
    for (const QString& stranger : strangers)
        EXPECT_TRUE(QFileInfo::exists(stranger)) << stranger.toStdString();
    // Asked of the link itself; exists() would follow it and answer for the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target.fileName()));
    EXPECT_TRUE(QFileInfo(subfolder).isDir());
}

} // namespace
