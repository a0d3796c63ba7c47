/*
 * Runs a VideoLibrary on a temporary folder and checks what it holds in memory, which signals it
 * sends and what it leaves on disk. A test lays out records and media first, then calls open(),
 * which closes any library opened before, so references to the earlier one end there. Pipeline
 * runs go to a scripted runner, and tests often set an item's stage by hand to move it on. Checks
 * on the manifest flush pending saves before reading the file.
 */
#include "library/VideoLibraryTestFixture.h"

#include "support/WaitForTask.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Kind = VideoItem::Stage::Kind;

class VideoLibraryTest : public VideoLibraryTestFixture
{
};

TEST_F(VideoLibraryTest, FilterFollowsTheAddedKindUnlessInProgressIsShown)
{
    struct Case {
        LibraryFilter before;
        bool addAudio;
        LibraryFilter after;
    };
    // Adding moves the filter to the kind added, so a link takes starred to videos. In progress
    // stays put, whichever kind is added.
    const Case cases[] = {
        {LibraryFilter::starred, true, LibraryFilter::audio},
        {LibraryFilter::starred, false, LibraryFilter::videos},
        {LibraryFilter::audio, false, LibraryFilter::videos},
        {LibraryFilter::inProgress, true, LibraryFilter::inProgress},
        {LibraryFilter::inProgress, false, LibraryFilter::inProgress},
    };
    for (const Case& c : cases) {
        // Each case gets a new library and sets its own starting filter, so the filter left by the
        // case before does not matter.
        VideoLibrary& lib = open();
        lib.setFilter(c.before);
        if (c.addAudio)
            lib.addFile(QUrl::fromLocalFile(folder.filePath("talk.m4a")));
        else
            lib.addLink("https://youtu.be/abc");
        EXPECT_EQ(lib.filter(), c.after);
    }
}

TEST_F(VideoLibraryTest, DeletingClearsOnlyItsOwnSelectionAndSaves)
{
    VideoItemRecord a = youtubeRecord("a");
    VideoItemRecord b = youtubeRecord("b");
    writeLibrary({a, b});
    VideoLibrary& lib = open();
    lib.setSelectedItemID(a.id);
    // Here b goes while a is selected, so the selection must survive. Deleting a afterwards must
    // clear it.
    lib.deleteItem(lib.item(b.id));
    EXPECT_EQ(lib.selectedItemID(), a.id);
    EXPECT_FALSE(QFileInfo::exists(path(folderName(b.id))));
    EXPECT_EQ(manifestItems().size(), 1);

    lib.deleteItem(lib.item(a.id));
    EXPECT_FALSE(lib.selectedItemID());
    EXPECT_TRUE(lib.items().isEmpty());
    EXPECT_EQ(manifestItems().size(), 0);
}

// A manifest merged by hand may hold one id twice: the first such item is
// the one selected, and deleting either deletes both, with their downloads.
TEST_F(VideoLibraryTest, TwoRecordsWithOneIdAreSelectedAsTheFirstAndDeletedTogether)
{
    const VideoItemRecord before = youtubeRecord("before");
    VideoItemRecord first = youtubeRecord("first");
    first.audioPath = "Media/first.m4a";
    const VideoItemRecord between = youtubeRecord("between");
    VideoItemRecord second = youtubeRecord("second");
    // The twins share an id, and so one item folder, but keep their own titles and downloads. That
    // lets the test tell them apart and check both media files.
    second.id = first.id;
    second.audioPath = "Media/second.m4a";
    const VideoItemRecord after = youtubeRecord("after");
    writeLibrary({before, first, between, second, after});
    touch(path("Media/first.m4a"));
    touch(path("Media/second.m4a"));

    // Row 1 is the first twin and row 3 the second, so deletion is tried from either one.
    for (const int deletedRow : {1, 3}) {
        VideoLibrary& lib = open();
        ASSERT_EQ(lib.items().size(), 5);
        lib.setSelectedItemID(first.id);
        ASSERT_TRUE(lib.selectedItem());
        EXPECT_EQ(lib.selectedItem()->title(), "first");
        if (deletedRow == 3) { // the rows before the twins move up first
            lib.deleteItem(lib.item(before.id));
            lib.deleteItem(lib.item(between.id));
            // With before and between gone, the rows are first, second, after. The selection must
            // still be the first twin, now at row 0, and the second has moved from row 3 to row 1.
            ASSERT_EQ(lib.selectedItem(), lib.items()[0]);
            ASSERT_EQ(lib.items()[1]->title(), "second");
            lib.deleteItem(lib.items()[1]);
        } else {
            lib.deleteItem(lib.items()[deletedRow]);
        }
        EXPECT_FALSE(lib.selectedItemID());
        EXPECT_FALSE(lib.item(first.id));
        QStringList titles;
        for (const auto& item : lib.items()) {
            titles.append(item->title());
            // Rows have shifted by now, so a lookup by id that still relied on old positions would
            // give the wrong item.
            EXPECT_EQ(lib.item(item->id()), item);
        }
        EXPECT_EQ(titles, deletedRow == 1 ? QStringList({"before", "between", "after"}) : QStringList({"after"}));
        EXPECT_FALSE(QFileInfo::exists(path(folderName(first.id))));
        EXPECT_FALSE(QFileInfo::exists(path("Media/first.m4a")));
        EXPECT_FALSE(QFileInfo::exists(path("Media/second.m4a")));
        for (const QJsonValue& record : manifestItems())
            EXPECT_NE(record.toObject().value("id").toString(), folderName(first.id));
        // Close before the folder is laid out again, so that the next pass opens all five records
        // with both downloads back in place.
        close();
        writeLibrary({before, first, between, second, after});
        touch(path("Media/first.m4a"));
        touch(path("Media/second.m4a"));
    }
}

TEST_F(VideoLibraryTest, DeletingTheProcessingItemCancelsItsTask)
{
    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.addLink("https://youtu.be/abc"));
    const auto item = lib.items()[0];
    // Wait until the run has begun, so that the deletion has to cancel a running task and not one
    // still waiting.
    ASSERT_TRUE(script->waitForRuns(1));
    touch(path("Media/abc.m4a"));
    // The scripted run is not relied on for a download: the file is made by hand and attached to
    // the item, which makes it the item's to delete.
    item->setAudioURL(QUrl::fromLocalFile(path("Media/abc.m4a")));
    lib.deleteItem(item);
    // Cancelling only asks the run to stop, so wait for its end before reading how it ended.
    ASSERT_TRUE(script->waitForEnd(0));
    EXPECT_TRUE(script->runs[0].cancelled);
    EXPECT_FALSE(lib.isProcessing());
    EXPECT_FALSE(QFileInfo::exists(path("Media/abc.m4a")));
}

TEST_F(VideoLibraryTest, DeletingALocalItemNeverRemovesTheUsersFile)
{
    // The file lies inside the library folder on purpose: being there must not make it the
    // library's to delete.
    const QString inside = path("My recordings/talk.m4a");
    touch(inside);
    VideoItemRecord local = localRecord(inside);
    writeLibrary({local});
    VideoLibrary& lib = open();
    lib.deleteItem(lib.items()[0]);
    EXPECT_TRUE(QFileInfo::exists(inside));
    EXPECT_FALSE(QFileInfo::exists(path(folderName(local.id))));
}

TEST_F(VideoLibraryTest, TogglingTheStarSavesEachTime)
{
    VideoItemRecord record = youtubeRecord();
    writeLibrary({record});
    VideoLibrary& lib = open();
    const auto item = lib.items()[0];
    lib.toggleStar(*item);
    EXPECT_EQ(manifestItems()[0].toObject()["isStarred"], true);
    lib.toggleStar(*item);
    EXPECT_FALSE(item->isStarred());
    // Without a star the key is left out of the record, not written as false.
    EXPECT_FALSE(manifestItems()[0].toObject().contains("isStarred"));
}

TEST_F(VideoLibraryTest, ObservedSettersAnnounceOnlyChanges)
{
    VideoLibrary& lib = open();
    QSignalSpy filter(&lib, &VideoLibrary::filterChanged);
    // Videos is the filter a library here starts with, so setting it changes nothing and sends no
    // signal.
    lib.setFilter(LibraryFilter::videos);
    EXPECT_EQ(filter.count(), 0);
    lib.setFilter(LibraryFilter::audio);
    EXPECT_EQ(filter.count(), 1);

    QSignalSpy popover(&lib, &VideoLibrary::isAddPopoverPresentedChanged);
    lib.setAddPopoverPresented(false);
    lib.setAddPopoverPresented(true);
    lib.setAddPopoverPresented(true);
    EXPECT_EQ(popover.count(), 1);

    QSignalSpy locate(&lib, &VideoLibrary::locateTargetIDChanged);
    const QUuid id = QUuid::createUuid();
    lib.setLocateTargetID(id);
    lib.setLocateTargetID(id);
    lib.setLocateTargetID(std::nullopt);
    // Setting the id and clearing it count, the repeated id does not: two signals from three
    // calls.
    EXPECT_EQ(locate.count(), 2);
}

// Views refresh their commands on this one signal: it comes once for each
// change of either answer, and not for a step of a run or of a move.
TEST_F(VideoLibraryTest, WhatMayHappenIsAnnouncedOnlyWhenItChanges)
{
    writeLibrary({youtubeRecord()});
    touch(path("Media/a.m4a"), QByteArray(64 * 1024, 'a'));
    VideoLibrary& lib = open();
    // The spy is attached after opening, so the counts below start from zero with an idle library.
    QSignalSpy changed(&lib, &VideoLibrary::mayStartOrEditChanged);
    ASSERT_TRUE(lib.mayStart());

    ASSERT_TRUE(lib.addLink("https://youtu.be/running"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(lib.mayStart());
    EXPECT_TRUE(lib.mayEdit());
    // New items go to the front of the list, so row 0 is the added link and not the stored record.
    const auto running = lib.items()[0];
    running->setStage(VideoItem::Stage::transcribing(0.5));
    running->setStage(VideoItem::Stage::summarizing());
    EXPECT_EQ(changed.count(), 1) << "a step of the run changes neither answer";
    running->setStage(VideoItem::Stage::ready());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(lib.mayStart());

    const QString destination = folder.filePath("Moved");
    QDir().mkpath(destination);
    QSignalSpy progress(&lib, &VideoLibrary::migrationProgressChanged);
    // A move blocks editing as well as starting, whereas a run blocks only starting. Both answers
    // change together, yet one signal is expected, taking the count from 2 to 3.
    auto move = lib.startRelocation(lib.planRelocation(QUrl::fromLocalFile(destination)));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(lib.mayStart());
    EXPECT_FALSE(lib.mayEdit());
    waitForTask(std::move(move));
    EXPECT_GT(progress.count(), 2) << "the move reported its steps";
    EXPECT_EQ(changed.count(), 4) << "and both answers came back once, when it ended";
    EXPECT_TRUE(lib.mayStart());
    EXPECT_TRUE(lib.mayEdit());
}

TEST_F(VideoLibraryTest, ListsFollowMediaKindStarsAndStages)
{
    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.addLink("https://youtu.be/abc"));
    const auto video = lib.items()[0];
    EXPECT_EQ(lib.currentProcessingItem(), video);
    EXPECT_TRUE(lib.isProcessing());
    // A failed item no longer counts as processing, but it is still listed as in progress further
    // down.
    video->setStage(VideoItem::Stage::failed(ProcessingStep::download, "x"));
    EXPECT_FALSE(lib.isProcessing());
    EXPECT_FALSE(lib.currentProcessingItem());

    lib.addFile(QUrl::fromLocalFile(folder.filePath("talk.mp3")));
    const auto audio = lib.items()[0];
    audio->setStage(VideoItem::Stage::ready());
    audio->setStarred(true);
    // The video has failed and has no star, so it is in videos and in progress. The audio is ready
    // and starred, so it is in audio and starred but not in progress.
    EXPECT_EQ(itemsIn(lib, LibraryFilter::videos), QList<VideoLibrary::ItemPointer>{video});
    EXPECT_EQ(itemsIn(lib, LibraryFilter::audio), QList<VideoLibrary::ItemPointer>{audio});
    EXPECT_EQ(itemsIn(lib, LibraryFilter::starred), QList<VideoLibrary::ItemPointer>{audio});
    EXPECT_EQ(itemsIn(lib, LibraryFilter::inProgress), QList<VideoLibrary::ItemPointer>{video});
    lib.setFilter(LibraryFilter::starred);
    EXPECT_EQ(itemsIn(lib, lib.filter()), QList<VideoLibrary::ItemPointer>{audio});
    lib.setFilter(LibraryFilter::inProgress);
    EXPECT_EQ(itemsIn(lib, lib.filter()), QList<VideoLibrary::ItemPointer>{video});
}

} // namespace
