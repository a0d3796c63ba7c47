/*
 * Tests how items are added, retried, summarised again, relinked and cancelled, and which pipeline
 * run each of these starts. The library runs on a scripted pipeline that records its runs, so the
 * tests set an item's stage by hand and then look at script->runs. To show that something started
 * no run, a test starts a witness run afterwards: the number it returns is how many runs came
 * before it. Runs start asynchronously, so waitForRuns() comes before a look at the list.
 */
#include "library/VideoLibraryTestFixture.h"

#include "platform/tasks/TaskHandle.h"
#include "support/MediaFixtures.h"
#include "support/VideoLibraryTestAccess.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Kind = VideoItem::Stage::Kind;
using Items = QList<VideoLibrary::ItemPointer>;

class ItemRunsTest : public VideoLibraryTestFixture
{
};

TEST_F(ItemRunsTest, AddingAShortLinkPutsASelectedDownloadAtTheFront)
{
    // An item that is already there makes the place of the new one visible: it must come at index
    // 0.
    VideoItemRecord earlier = youtubeRecord();
    writeLibrary({earlier});
    VideoLibrary& lib = open();
    // A filter that would hide the new item, so that the switch to videos can be seen.
    lib.setFilter(LibraryFilter::starred);

    // The spaces, the line break and the time parameter must all go: the title and source hold the
    // full watch address with the video's id alone.
    ASSERT_TRUE(lib.addLink("  https://youtu.be/dQw4w9WgXcQ?t=42\n"));
    ASSERT_EQ(lib.items().size(), 2);
    const auto item = lib.items()[0];
    EXPECT_EQ(item->title(), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    EXPECT_EQ(item->source(), VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=dQw4w9WgXcQ"), "dQw4w9WgXcQ"));
    EXPECT_EQ(item->stage(), VideoItem::Stage::downloading(0));
    EXPECT_EQ(lib.selectedItemID(), item->id());
    EXPECT_EQ(lib.filter(), LibraryFilter::videos);
    EXPECT_FALSE(item->isPersisted());

    ASSERT_TRUE(script->waitForRuns(1));
    EXPECT_EQ(script->runs[0].itemID, item->id());
    EXPECT_EQ(script->runs[0].start, PipelineStart::download);
    EXPECT_TRUE(item->pipelineTask());
}

TEST_F(ItemRunsTest, PodcastLinksAndOtherText)
{
    VideoLibrary& lib = open();
    EXPECT_FALSE(lib.addLink("not a link at all"));
    // A path and query like YouTube's are not enough; the host counts.
    EXPECT_FALSE(lib.addLink("https://example.com/watch?v=abc"));
    EXPECT_TRUE(lib.items().isEmpty());

    ASSERT_TRUE(lib.addLink("https://podcasts.apple.com/us/podcast/some-show/id1234567890?i=1000650000001"));
    const auto item = lib.items()[0];
    EXPECT_EQ(item->source().kind(), VideoItem::Source::Kind::podcastEpisode);
    EXPECT_EQ(item->source().showID(), "1234567890");
    EXPECT_EQ(item->source().episodeID(), "1000650000001");
    EXPECT_EQ(item->title(), item->source().pageURL().toString(QUrl::FullyEncoded));
    EXPECT_EQ(lib.filter(), LibraryFilter::audio);
}

TEST_F(ItemRunsTest, BusyGateRefusesAddingUntilTheItemEnds)
{
    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.addLink("https://youtu.be/first"));
    const auto first = lib.items()[0];
    EXPECT_FALSE(lib.addLink("https://youtu.be/second"));
    // addFile() reports no refusal to the test, so the unchanged number of items shows it.
    lib.addFile(QUrl::fromLocalFile(folder.filePath("a.mp3")));
    EXPECT_EQ(lib.items().size(), 1);

    for (const auto& terminal : {VideoItem::Stage::failed(ProcessingStep::download, "x"), VideoItem::Stage::ready(),
                                 VideoItem::Stage::fileMissing()}) {
        // Each of the three stages in turn must free the library; the addition after the loop then
        // follows the last, fileMissing.
        first->setStage(terminal);
        EXPECT_FALSE(lib.isProcessing());
    }
    EXPECT_TRUE(lib.addLink("https://youtu.be/second"));
    EXPECT_EQ(lib.items().size(), 2);
}

TEST_F(ItemRunsTest, AddingAnAudioFileReadsItsDurationButNoThumbnail)
{
    // Two dots in the name: only the last suffix is cut, giving "talk.final".
    const QString file = folder.filePath("talk.final.m4a");
    ASSERT_TRUE(MediaFixtures::tone(file, 2.0)) << MediaFixtures::lastError().toStdString();
    VideoLibrary& lib = open();
    // Set up before the file is added, so the signal cannot be missed.
    QSignalSpy read(&lib, &VideoLibrary::addedFileRead);
    lib.addFile(QUrl::fromLocalFile(file));
    const auto item = lib.items()[0];
    EXPECT_EQ(item->title(), "talk.final");
    // A local file has nothing to download, so it begins at transcription.
    EXPECT_EQ(item->stage(), VideoItem::Stage::transcribing(0));
    EXPECT_EQ(item->audioURL(), QUrl::fromLocalFile(file));
    EXPECT_EQ(item->mediaKind(), MediaKind::audio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->durationSeconds().has_value(); }, 60'000));
    EXPECT_NEAR(*item->durationSeconds(), 2.0, 0.1);
    ASSERT_TRUE(script->waitForRuns(1));
    EXPECT_EQ(script->runs[0].start, PipelineStart::transcribe);
    // The thumbnail is checked only once the reading has ended; earlier, "none" could just mean
    // that no thumbnail had been made yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.count() == 1; }, 60'000));
    EXPECT_EQ(read.at(0).at(0).toUuid(), item->id());
    EXPECT_EQ(item->thumbnail().kind(), VideoItem::Thumbnail::Kind::none);
}

TEST_F(ItemRunsTest, AFileNamedLikeAnExtensionKeepsItsWholeNameAsTitle)
{
    const QString file = folder.filePath(".hidden");
    touch(file);
    VideoLibrary& lib = open();
    lib.addFile(QUrl::fromLocalFile(file));
    ASSERT_EQ(lib.items().size(), 1);
    EXPECT_EQ(lib.items()[0]->title(), ".hidden");
    ASSERT_TRUE(script->waitForRuns(1));

    // The leading dot does not begin a suffix: ".hidden.m4a" loses only ".m4a", and ".hidden"
    // stays whole rather than becoming an empty title.
    EXPECT_EQ(ItemRuns::fileTitle(QUrl::fromLocalFile("/m/.hidden.m4a")), ".hidden");
    EXPECT_EQ(ItemRuns::fileTitle(QUrl::fromLocalFile("/m/notes")), "notes");
}

TEST_F(ItemRunsTest, AddingAVideoFileMakesAThumbnail)
{
    const QString file = folder.filePath("clip.mp4");
    ASSERT_TRUE(MediaFixtures::video(file, {})) << MediaFixtures::lastError().toStdString();
    VideoLibrary& lib = open();
    lib.addFile(QUrl::fromLocalFile(file));
    const auto item = lib.items()[0];
    EXPECT_EQ(item->mediaKind(), MediaKind::video);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->thumbnail().kind() == VideoItem::Thumbnail::Kind::generated; },
                                10000));
    const QImage image = item->thumbnail().image();
    EXPECT_LE(image.width(), 320);
    EXPECT_LE(image.height(), 320);
    // Read without a further wait: the duration must be known by the time the thumbnail is.
    EXPECT_TRUE(item->durationSeconds().has_value());
}

TEST_F(ItemRunsTest, AFileThatIsNotMediaKeepsNoDuration)
{
    const QString file = folder.filePath("notes.mov");
    // The name promises a movie but the content is text, so the reading has to fail on the
    // content.
    touch(file, "plain text, not a movie");
    VideoLibrary& lib = open();
    QSignalSpy read(&lib, &VideoLibrary::addedFileRead);
    lib.addFile(QUrl::fromLocalFile(file));
    const auto item = lib.items()[0];
    // The signal comes for an unreadable file too, and marks the point after which no duration or
    // thumbnail is expected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.count() == 1; }, 60'000));
    EXPECT_FALSE(item->durationSeconds());
    EXPECT_EQ(item->thumbnail().kind(), VideoItem::Thumbnail::Kind::none);
}

// Each case fails an item at one step and names the run that retry must start; an empty `expected`
// means that no run may start.
TEST_F(ItemRunsTest, RetryStartsWhereTheItemCanContinue)
{
    const QString audio = path("Media/kept.m4a");
    const QString localFile = folder.filePath("local.m4a");
    touch(localFile);
    struct Case {
        const char* name;
        VideoItemRecord record;
        ProcessingStep failedStep;
        std::optional<PipelineStart> expected;
    };
    VideoItemRecord withAudio = youtubeRecord();
    withAudio.audioPath = "Media/kept.m4a";
    const Case cases[] = {
        {"summary failed, transcript on disk", youtubeRecord(), ProcessingStep::summarize, PipelineStart::summarize},
        {"download failed", youtubeRecord(), ProcessingStep::download, PipelineStart::download},
        {"transcription failed, audio kept", withAudio, ProcessingStep::transcribe, PipelineStart::transcribe},
        {"local file still there", localRecord(localFile), ProcessingStep::transcribe, PipelineStart::transcribe},
        {"local file gone", localRecord(folder.filePath("gone.m4a")), ProcessingStep::transcribe, std::nullopt},
    };
    for (const Case& c : cases) {
        // Made anew in each round, since the end of the round removes the whole root. The file is
        // there even when a download is expected: lying in Media is not enough, the record has to
        // name it.
        touch(audio);
        writeLibrary({c.record}, {false});
        VideoLibrary& lib = open();
        const auto item = lib.items()[0];
        item->setStage(VideoItem::Stage::failed(c.failedStep, "x"));
        // A transcript left in place could let the retry continue at the summary, so only the
        // summary case keeps its segments.
        if (c.failedStep != ProcessingStep::summarize)
            item->setSegments({});
        lib.retry(item);
        if (c.expected) {
            ASSERT_TRUE(script->waitForRuns(1)) << c.name;
            EXPECT_EQ(script->runs[0].start, *c.expected) << c.name;
            EXPECT_EQ(item->stage().failedStep(), c.failedStep) << c.name; // the run sets the stage
        } else {
            // The witness being run 0 shows that retry started nothing. The item stays failed at
            // the same step, but its message now says why.
            EXPECT_EQ(startWitnessRun(), 0) << c.name << ": no run before the witness's";
            EXPECT_EQ(item->stage(), VideoItem::Stage::failed(ProcessingStep::transcribe,
                "The original file is no longer at its old location.")) << c.name;
        }
        // Closed before its folder is removed; the next case then begins with an empty root.
        close();
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
    }
}

// The stage says that the summary failed, yet with an empty transcript there is nothing to
// summarise. Retry must go back to the recording, or to the download when none is kept, and the
// message must announce the same step that the run then starts at.
TEST_F(ItemRunsTest, ARestoredItemWithAnEmptyTranscriptSaysWhatRetryWillDo)
{
    const QString localFile = folder.filePath("local.m4a");
    VideoItemRecord withAudio = youtubeRecord();
    withAudio.audioPath = "Media/kept.m4a";
    const QString unfinished = "The summary didn't finish, and the saved transcript is empty. ";
    struct Case {
        const char* name;
        VideoItemRecord record;
        PipelineStart expected;
        QString message;
    } const cases[] = {
        {"audio kept", withAudio, PipelineStart::transcribe, unfinished + "Retry transcribes the recording again."},
        {"audio not kept", youtubeRecord(), PipelineStart::download, unfinished + "Retry downloads the recording again."},
        {"local file", localRecord(localFile), PipelineStart::transcribe,
         unfinished + "Retry transcribes the recording again."},
    };
    for (const Case& c : cases) {
        touch(path("Media/kept.m4a"));
        touch(localFile);
        writeLibrary({c.record}, {false});
        // Has to come after writeLibrary() and before open(), so that the library finds a
        // transcript that is present but empty.
        LibraryStore(QUrl::fromLocalFile(root())).itemFiles().writeTranscript({}, c.record.id);
        VideoLibrary& lib = open();
        const auto item = lib.items()[0];
        // The message is expected only after the selection, because the empty transcript is not
        // noticed before it is read.
        lib.setSelectedItemID(item->id()); // reads the transcript
        EXPECT_EQ(item->stage(), VideoItem::Stage::failed(ProcessingStep::summarize, c.message)) << c.name;
        lib.retry(item);
        ASSERT_TRUE(script->waitForRuns(1)) << c.name;
        EXPECT_EQ(script->runs[0].start, c.expected) << c.name;
        close();
        QDir(root()).removeRecursively();
        QDir().mkpath(root());
    }
}

TEST_F(ItemRunsTest, RetryAndResummarizeAreRefusedOutsideTheirStages)
{
    VideoItemRecord record = youtubeRecord();
    writeLibrary({record});
    VideoLibrary& lib = open();
    const auto item = lib.items()[0];
    lib.retry(item); // ready, not failed
    item->setStage(VideoItem::Stage::failed(ProcessingStep::summarize, "x"));
    lib.resummarize(item); // failed, not ready
    // Both refused calls come before the witness, so one check covers them. The witness takes
    // index 0, which is why the accepted run below is looked for at index 1.
    EXPECT_EQ(startWitnessRun(), 0) << "no run before the witness's";

    item->setStage(VideoItem::Stage::ready());
    lib.resummarize(item);
    ASSERT_TRUE(script->waitForRuns(2));
    EXPECT_EQ(script->runs[1].itemID, item->id());
    EXPECT_EQ(script->runs[1].start, PipelineStart::summarize);
    // Summarising again must leave the existing transcript as it is.
    EXPECT_EQ(item->segments(), (QList<TranscriptSegment>{{0, 1, "Hello"}}));
}

TEST_F(ItemRunsTest, ResummarizeWaitsWhileAnotherItemProcesses)
{
    VideoItemRecord record = youtubeRecord();
    writeLibrary({record});
    VideoLibrary& lib = open();
    const auto restored = lib.items()[0];
    ASSERT_TRUE(lib.addLink("https://youtu.be/busy"));
    // The item is ready, so its own stage would allow this; the other item's download is what
    // stops it. The retry below would be refused by the stage alone.
    lib.resummarize(restored);
    lib.retry(restored);
    ASSERT_TRUE(script->waitForRuns(1));
    EXPECT_EQ(startWitnessRun(), 1) << "only the busy item's run before the witness's";
}

TEST_F(ItemRunsTest, RelinkingAMissingFile)
{
    VideoItemRecord withSummary = localRecord(folder.filePath("moved-away.m4a"));
    VideoItemRecord withoutSummary = localRecord(folder.filePath("also-moved.m4a"));
    // The flags follow the records: the first item has a summary, the second has none.
    writeLibrary({withSummary, withoutSummary}, {true, false});
    const QString newPlace = folder.filePath("new place/talk.m4a");
    touch(newPlace);
    VideoLibrary& lib = open();
    const auto first = lib.items()[0];
    const auto second = lib.items()[1];
    // Neither recorded file was ever created, so the items open as missing.
    ASSERT_EQ(first->stage().kind(), Kind::fileMissing);

    lib.relink(first, QUrl::fromLocalFile(newPlace));
    EXPECT_EQ(first->stage().kind(), Kind::ready);
    EXPECT_EQ(first->audioURL(), QUrl::fromLocalFile(newPlace));
    EXPECT_EQ(first->source().fileURL(), QUrl::fromLocalFile(newPlace));
    // Read from the manifest on disk straight after the relink, so the new place must already be
    // saved and not just held in memory.
    const QJsonObject written = manifestItems()[0].toObject()["source"].toObject()["localFile"].toObject();
    EXPECT_EQ(written["lastKnownPath"], newPlace);
    EXPECT_TRUE(written.contains("bookmark"));

    lib.relink(second, QUrl::fromLocalFile(newPlace));
    // The found file alone does not make an item ready: without a summary it becomes a failed
    // summary, which retry can take up.
    EXPECT_EQ(second->stage().failedStep(), ProcessingStep::summarize);

    lib.relink(first, QUrl::fromLocalFile(folder.filePath("other.m4a"))); // no longer missing: nothing
    EXPECT_EQ(first->audioURL(), QUrl::fromLocalFile(newPlace));
}

TEST_F(ItemRunsTest, CancelProcessingCancelsOnlyUnfinishedItems)
{
    VideoItemRecord a = youtubeRecord("a");
    VideoItemRecord b = youtubeRecord("b");
    writeLibrary({a, b});
    VideoLibrary& lib = open();
    const auto readyItem = lib.items()[0];
    lib.resummarize(readyItem);
    ASSERT_TRUE(script->waitForRuns(1));
    // The scripted run does not set the stage, so the test does; a ready item would not count as
    // unfinished.
    readyItem->setStage(VideoItem::Stage::summarizing());
    const auto other = lib.items()[1];
    // Started through the test access because the library's own calls would refuse it while the
    // first item is busy.
    VideoLibraryTestAccess::startPipeline(lib, other, PipelineStart::summarize); // a stray run on a ready item
    ASSERT_TRUE(script->waitForRuns(2));
    ASSERT_EQ(startWitnessRun(), 2);

    lib.cancelProcessing();
    ASSERT_TRUE(script->waitForEnd(0));
    // The witness is told to end after the cancellation, so a stray run that had been cancelled
    // too would have ended by now. That makes the check of runs[1] below meaningful without a
    // fixed delay.
    ASSERT_TRUE(endWitnessRun()) << "a run cancelled with the others would have ended before it";
    EXPECT_TRUE(script->runs[0].cancelled);
    EXPECT_FALSE(script->runs[1].ended);
    // Cancelling stops the run but does not itself change the stage.
    EXPECT_EQ(readyItem->stage(), VideoItem::Stage::summarizing());
    // cancelProcessing() left this run going, so the test ends it itself.
    other->pipelineTask()->cancel();
}

TEST_F(ItemRunsTest, ARunForAnItemThatIsGoneEndsAtOnce)
{
    VideoLibrary& lib = open();
    auto item = std::make_shared<VideoItem>(VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=a"), "a"), "t");
    VideoLibraryTestAccess::startPipeline(lib, item, PipelineStart::download);
    // Copied out while the item still exists, since the task is reached through it.
    const auto task = item->pipelineTask();
    // Drops the test's only reference before the run gets its turn. The waiting task must not keep
    // the item alive: it has to find it gone and finish without handing a run to the script.
    item.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
    EXPECT_TRUE(script->runs.isEmpty());
}

} // namespace
