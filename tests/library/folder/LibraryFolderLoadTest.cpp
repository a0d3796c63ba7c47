/*
 * Lays out library folders on disk, opens a library on them and checks which items, stages and
 * files come out, and what is written back to the manifest. Records and their files are written
 * first, then open() reads them. Decoding thumbnails and pruning orphans finish later, so tests of
 * those wait for a visible sign on disk or in the items before they judge. Other tests follow an
 * item after loading: its summary and transcript are read when it is first selected, and from then
 * on memory is what counts. Unavailable folders and manifests of another schema version must be
 * left as they are.
 */
#include "library/VideoLibraryTestFixture.h"
#include "support/FolderFaults.h"
#include "support/VideoLibraryTestAccess.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

using Kind = VideoItem::Stage::Kind;

class LibraryFolderLoadTest : public VideoLibraryTestFixture
{
};

TEST_F(LibraryFolderLoadTest, NoRememberedFolderOpensTheDefaultFolder)
{
    // Drops the remembered folder, so open() has to fall back to the default one.
    SettingsStore::shared().clear();
    const QString defaultRoot = LibraryLocation::defaultRootURL().toLocalFile();
    // Clears what an earlier run may have left there. The "Media" folder checked below must then
    // have been made by this opening.
    QDir(defaultRoot).removeRecursively();
    VideoLibrary& lib = open();
    EXPECT_FALSE(lib.isRootUnavailable());
    ASSERT_TRUE(VideoLibraryTestAccess::store(lib));
    EXPECT_TRUE(lib.isDefaultLocation());
    EXPECT_TRUE(QFileInfo(defaultRoot + "/Media").isDir());
    EXPECT_TRUE(lib.items().isEmpty());
    EXPECT_EQ(lib.mediaFolderURL(), QUrl::fromLocalFile(defaultRoot + "/Media"));
}

TEST_F(LibraryFolderLoadTest, RememberedFolderThatIsGoneLeavesTheLibraryUnavailable)
{
    QDir(root()).removeRecursively();
    VideoLibrary& lib = open();
    EXPECT_TRUE(lib.isRootUnavailable());
    EXPECT_EQ(lib.rootUnavailablePath(), root());
    // Without a store there is nothing to save through, and the checks below hold the library to
    // that: no root, no items, no link accepted.
    EXPECT_FALSE(VideoLibraryTestAccess::store(lib));
    EXPECT_FALSE(lib.rootURL());
    EXPECT_TRUE(lib.items().isEmpty());
    EXPECT_FALSE(lib.isDefaultLocation());
    // Opening must not create the missing folder anew, since an empty library in its place would
    // look like a lost one.
    EXPECT_FALSE(QFileInfo::exists(root()));
    EXPECT_FALSE(lib.addLink("https://youtu.be/abc"));
}

// Five records go into the manifest and four items come out, in the same order: ready, unfinished,
// local and missing. Each stands for one outcome, and the fifth has no transcript and is dropped.
TEST_F(LibraryFolderLoadTest, RestoresEveryStageAndRewritesTheManifestWhenNeeded)
{
    const QString localFile = folder.filePath("outside/talk.m4a");
    touch(localFile);
    VideoItemRecord ready = youtubeRecord("ready");
    ready.audioPath = "Media/ready.m4a";
    ready.isStarred = true;
    ready.thumbnail = {ThumbnailRecord::Kind::remote, QUrl("https://i.ytimg.com/x.jpg")};
    VideoItemRecord unfinished = youtubeRecord("unfinished");
    unfinished.audioPath = "Media/gone.m4a"; // its file no longer exists
    unfinished.thumbnail = {ThumbnailRecord::Kind::generated, {}}; // but thumb.png is missing
    VideoItemRecord dropped = youtubeRecord("no transcript");
    VideoItemRecord local = localRecord(localFile);
    VideoItemRecord missing = localRecord(folder.filePath("deleted.mp3"));
    // The flags say which records get a summary, in the order of the list. `unfinished` therefore
    // has a transcript and no summary.
    writeLibrary({ready, unfinished, local, missing}, {true, false, true, true});
    // Saves the manifest a second time, now with `dropped` in third place. writeLibrary() never
    // saw that record, so no files of its own exist.
    LibraryStore(QUrl::fromLocalFile(root())).manifest().save({ready, unfinished, dropped, local, missing});
    touch(path("Media/ready.m4a"));

    VideoLibrary& lib = open();
    ASSERT_EQ(lib.items().size(), 4);
    const auto& items = lib.items();
    EXPECT_EQ(items[0]->title(), "ready");
    EXPECT_EQ(items[0]->stage().kind(), Kind::ready);
    EXPECT_TRUE(items[0]->isStarred());
    EXPECT_EQ(items[0]->audioURL(), QUrl::fromLocalFile(path("Media/ready.m4a")));
    EXPECT_EQ(items[0]->thumbnail(), VideoItem::Thumbnail::remote(QUrl("https://i.ytimg.com/x.jpg")));
    EXPECT_TRUE(items[0]->needsArtifactLoad());

    // The transcript is there and the summary isn't, so the item comes back as failed at that one
    // step and can be retried from it.
    EXPECT_EQ(items[1]->stage(), VideoItem::Stage::failed(ProcessingStep::summarize,
        "The summary didn't finish. Retry re-runs only the summary — the transcript is already saved."));
    EXPECT_FALSE(items[1]->audioURL());
    EXPECT_EQ(items[1]->thumbnail().kind(), VideoItem::Thumbnail::Kind::none);

    EXPECT_EQ(items[2]->stage().kind(), Kind::ready);
    EXPECT_EQ(items[2]->audioURL(), QUrl::fromLocalFile(localFile));
    EXPECT_TRUE(items[2]->sourceBookmark());

    // The local file was never created. Its item is kept and marked, not dropped, because its
    // transcript and summary are still in the library.
    EXPECT_EQ(items[3]->stage().kind(), Kind::fileMissing);
    EXPECT_FALSE(items[3]->audioURL());

    EXPECT_FALSE(lib.isProcessing());
    // The filter also holds items that failed and wait for a retry, so it has one entry although
    // nothing is being processed.
    const auto inProgress = itemsIn(lib, LibraryFilter::inProgress);
    ASSERT_EQ(inProgress.size(), 1);
    EXPECT_EQ(inProgress[0], items[1]);

    // The dropped record is gone from the manifest, and the local file now has a bookmark.
    const QJsonArray written = manifestItems();
    // Positions have moved up by the dropped record: `local` was saved at index 3 and is now at 2.
    ASSERT_EQ(written.size(), 4);
    EXPECT_TRUE(written[2].toObject()["source"].toObject()["localFile"].toObject().contains("bookmark"));
    EXPECT_FALSE(written[1].toObject().contains("audioPath"));
}

TEST_F(LibraryFolderLoadTest, AThumbnailFileThatIsNoImageBecomesNone)
{
    VideoItemRecord picture = youtubeRecord("picture");
    picture.thumbnail = {ThumbnailRecord::Kind::generated, {}};
    VideoItemRecord garbage = youtubeRecord("garbage");
    garbage.thumbnail = {ThumbnailRecord::Kind::generated, {}};
    VideoItemRecord cut = youtubeRecord("cut short");
    cut.thumbnail = {ThumbnailRecord::Kind::generated, {}};
    VideoItemRecord unreadable = youtubeRecord("unreadable");
    unreadable.thumbnail = {ThumbnailRecord::Kind::generated, {}};
    writeLibrary({picture, garbage, cut, unreadable});
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // 4 × 63 = 252 keeps red and green within a byte, and the remainder does so for blue:
        // pixel (63, 63) is 252, 252, 129. The varied pattern gives the PNG enough data to be cut
        // in the middle.
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) % 256));
    }
    ASSERT_TRUE(image.save(path(folderName(picture.id) + "/thumb.png"), "PNG"));
    touch(path(folderName(garbage.id) + "/thumb.png"), "not a picture at all");
    // What a crash during the write leaves: an image's header, half its data.
    QFile pictureFile(path(folderName(picture.id) + "/thumb.png"));
    ASSERT_TRUE(pictureFile.open(QIODevice::ReadOnly));
    const QByteArray whole = pictureFile.readAll();
    touch(path(folderName(cut.id) + "/thumb.png"), whole.left(whole.size() / 2));
    // A read error proves nothing about the file: its thumbnail stays.
    touch(path(folderName(unreadable.id) + "/thumb.png"), whole);
    FolderFaults faults;
    // The file itself is a whole picture; only opening it fails. `faults` has to live until the
    // decoding is over, so it is a local of the test and not of a block.
    faults.failOpen(path(folderName(unreadable.id) + "/thumb.png"), EIO);

    VideoLibrary& lib = open();
    ASSERT_EQ(lib.items().size(), 4);
    // The files are decoded after opening; the library saves what it found.
    const auto kindOf = [&](int i) { return lib.items()[i]->thumbnail().kind(); };
    // Waits for the two bad files only. The other two are to stay `generated`, which is also what
    // they are before decoding, so they offer nothing to wait for.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return kindOf(1) == VideoItem::Thumbnail::Kind::none && kindOf(2) == VideoItem::Thumbnail::Kind::none;
    }, 60000));
    EXPECT_EQ(kindOf(0), VideoItem::Thumbnail::Kind::generated);
    EXPECT_EQ(kindOf(1), VideoItem::Thumbnail::Kind::none);
    EXPECT_EQ(kindOf(2), VideoItem::Thumbnail::Kind::none);

    // The manifest is written after the items change, so it needs a wait of its own. The size is
    // tested first to keep index 2 in range.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QJsonArray written = manifestItems();
        return written.size() == 4 && written[2].toObject()["thumbnail"].toObject().contains("none");
    }, 60000));
    // Asked after both waits, as `generated` before the decoding would prove nothing.
    EXPECT_EQ(kindOf(3), VideoItem::Thumbnail::Kind::generated);
    const QJsonArray written = manifestItems();
    ASSERT_EQ(written.size(), 4);
    EXPECT_TRUE(written[3].toObject()["thumbnail"].toObject().contains("generated"));
    EXPECT_TRUE(written[0].toObject()["thumbnail"].toObject().contains("generated"));
    EXPECT_TRUE(written[1].toObject()["thumbnail"].toObject().contains("none"));
    EXPECT_TRUE(written[2].toObject()["thumbnail"].toObject().contains("none"));
}

// The files of many records are looked up side by side: each answer must
// still reach its own record, in file order.
TEST_F(LibraryFolderLoadTest, ManyRecordsKeepTheirOrderAndTheirOwnFiles)
{
    QList<VideoItemRecord> records;
    QList<bool> withSummary;
    // Three periods without a common factor, 3 for audio, 5 for a missing summary and 7 for a
    // missing transcript, meet in every combination within 105 records. Record 15 has audio and no
    // summary; record 21 has audio and a summary but is dropped.
    for (int i = 0; i < 400; ++i) {
        VideoItemRecord record = youtubeRecord(QString("Talk %1").arg(i));
        if (i % 3 == 0) {
            record.audioPath = QString("Media/%1.m4a").arg(i);
            touch(path(*record.audioPath));
        }
        records.append(record);
        withSummary.append(i % 5 != 0);
    }
    writeLibrary(records, withSummary);
    // Takes the transcript from records 0, 7, 14 up to 399. That is 58 of the 400, which leaves
    // 342 items.
    for (int i = 0; i < records.size(); i += 7)
        QFile::remove(path(folderName(records[i].id) + "/transcript.json"));

    VideoLibrary& lib = open();
    // `next` walks the loaded items while `i` walks the records, and stands still at a dropped
    // one. An answer given to the wrong record shows up as a wrong stage or audio at that index.
    qsizetype next = 0;
    for (int i = 0; i < records.size(); ++i) {
        if (i % 7 == 0)
            continue; // dropped
        ASSERT_LT(next, lib.items().size());
        const auto& item = lib.items()[next++];
        EXPECT_EQ(item->id(), records[i].id);
        EXPECT_EQ(item->stage().kind() == Kind::ready, i % 5 != 0) << i;
        EXPECT_EQ(item->audioURL().has_value(), i % 3 == 0) << i;
    }
    // Also rules out surplus items at the end, which the loop wouldn't reach.
    EXPECT_EQ(next, lib.items().size());
    EXPECT_EQ(manifestItems().size(), lib.items().size()) << "rewritten without the dropped records";
}

TEST_F(LibraryFolderLoadTest, OtherSchemaVersionLoadsNothingAndDeletesNothing)
{
    const QUuid id = QUuid::createUuid();
    QDir().mkpath(path(folderName(id)));
    touch(path("Media/a.m4a"));
    // Lists no items, so to a reader that accepted version 2 the folder and the audio file above
    // would both be orphans. That they stay shows that the manifest was not taken as an empty
    // library.
    touch(path("library.json"), R"({"schemaVersion": 2, "items": []})");
    VideoLibrary& lib = open();
    EXPECT_TRUE(lib.items().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path(folderName(id))));
    EXPECT_TRUE(QFileInfo::exists(path("Media/a.m4a")));
    QFile manifest(path("library.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    // Compared byte for byte, so even a rewrite that only changes the layout would be noticed.
    EXPECT_EQ(manifest.readAll(), R"({"schemaVersion": 2, "items": []})");
}

TEST_F(LibraryFolderLoadTest, GoodReadPrunesOrphans)
{
    const QUuid orphan = QUuid::createUuid();
    VideoItemRecord kept = youtubeRecord();
    writeLibrary({kept});
    QDir().mkpath(path(folderName(orphan)));
    touch(path("Media/stray.m4a"));
    open();
    // The stray audio file is the sign that is waited for. The check of the orphan folder follows
    // without a wait and so relies on folders being gone by the time the audio is.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(path("Media/stray.m4a")); }, 60000));
    EXPECT_TRUE(QFileInfo::exists(path(folderName(kept.id))));
    EXPECT_FALSE(QFileInfo::exists(path(folderName(orphan))));
    EXPECT_FALSE(QFileInfo::exists(path("Media/stray.m4a")));
}

// Pruning happens after opening, from what was there when the library opened:
// a folder or audio file made in between belongs to something new.
TEST_F(LibraryFolderLoadTest, PruningAfterOpeningLeavesWhatWasMadeSince)
{
    const QUuid orphan = QUuid::createUuid();
    const QUuid madeSince = QUuid::createUuid();
    writeLibrary({youtubeRecord()});
    QDir().mkpath(path(folderName(orphan)));
    open();
    // Made after open() has returned. Neither this folder nor the partial download below has a
    // record, so only the time they appeared tells them from orphans.
    QDir().mkpath(path(folderName(madeSince)));
    touch(path("Media/downloading.m4a.part"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(path(folderName(orphan))); }, 60000));
    EXPECT_TRUE(QFileInfo::exists(path(folderName(madeSince))));
    EXPECT_TRUE(QFileInfo::exists(path("Media/downloading.m4a.part")));
}

// An item that joins the library between the opening and the prune (here one
// whose folder and audio an earlier run left) keeps its files.
TEST_F(LibraryFolderLoadTest, AnItemAddedBeforeThePruneKeepsItsFiles)
{
    const QUuid adopted = QUuid::createUuid();
    writeLibrary({youtubeRecord()});
    QDir().mkpath(path(folderName(adopted)));
    touch(path("Media/adopted.m4a"));
    // Has no owner at any time. Its disappearance shows that the prune ran, without which the
    // adopted files would prove nothing by surviving.
    touch(path("Media/stray.m4a"));
    VideoLibrary& lib = open();
    // Carries the id the folder is named after, and below it gets the audio file's path. These two
    // are what ties the files to the item, and it must be inserted before the wait lets the prune
    // run.
    auto item = std::make_shared<VideoItem>(
        VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=adopted"), "adopted"), "adopted", adopted);
    item->setAudioURL(QUrl::fromLocalFile(path("Media/adopted.m4a")));
    VideoLibraryTestAccess::insertAndSelect(lib, item);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(path("Media/stray.m4a")); }, 60000));
    EXPECT_TRUE(QFileInfo::exists(path(folderName(adopted))));
    EXPECT_TRUE(QFileInfo::exists(path("Media/adopted.m4a")));
}

TEST_F(LibraryFolderLoadTest, SelectingLoadsTheFilesOnce)
{
    VideoItemRecord record = youtubeRecord();
    writeLibrary({record});
    VideoLibrary& lib = open();
    const auto item = lib.items()[0];
    // Answered from the files: the item's own summary text is still empty, as checked two lines
    // on.
    EXPECT_TRUE(lib.hasSummary(*item));
    EXPECT_TRUE(lib.hasTranscript(*item));
    EXPECT_TRUE(item->summaryText().isEmpty());

    QSignalSpy selection(&lib, &VideoLibrary::selectedItemIDChanged);
    lib.setSelectedItemID(record.id);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(item->segments(), (QList<TranscriptSegment>{{0, 1, "Hello"}}));
    EXPECT_EQ(item->summaryText(), "Summary");
    EXPECT_FALSE(item->needsArtifactLoad());
    EXPECT_EQ(lib.selectedItem(), item);

    // Changes the file behind the library's back. The old text after selecting again shows that
    // nothing was read a second time, and the spy that no change was announced.
    LibraryStore(QUrl::fromLocalFile(root())).itemFiles().writeSummary("Changed on disk", record.id);
    lib.setSelectedItemID(record.id);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(item->summaryText(), "Summary");
}

TEST_F(LibraryFolderLoadTest, ReselectingThePendingItemStillLoadsIt)
{
    VideoItemRecord record = youtubeRecord();
    writeLibrary({record});
    VideoLibrary& lib = open();
    lib.setSelectedItemID(record.id);
    const auto item = lib.items()[0];
    // Puts the item back to how it was before loading while it stays selected. Selecting the same
    // id changes nothing in the selection, yet must still load an item that is marked as pending.
    item->setNeedsArtifactLoad(true);
    item->setSummaryText("");
    lib.setSelectedItemID(record.id);
    EXPECT_EQ(item->summaryText(), "Summary");
}

TEST_F(LibraryFolderLoadTest, HasSummaryOfAnUnloadedItemLooksAtTheFile)
{
    VideoItemRecord record = youtubeRecord();
    writeLibrary({record}, {false});
    VideoLibrary& lib = open();
    const auto item = lib.items()[0];
    EXPECT_FALSE(lib.hasSummary(*item));
    EXPECT_TRUE(lib.hasTranscript(*item));
    lib.loadArtifacts(*item);
    // Once loaded, memory decides: transcript.json is still on disk, but with no segments left the
    // item has no transcript.
    item->setSegments({});
    EXPECT_FALSE(lib.hasTranscript(*item));
}

TEST_F(LibraryFolderLoadTest, SaveWritesPersistedItemsOnly)
{
    VideoItemRecord starred = youtubeRecord("starred");
    starred.isStarred = true;
    VideoItemRecord plain = youtubeRecord("plain");
    writeLibrary({starred, plain});
    VideoLibrary& lib = open();
    // This third item is still to be processed and must not reach the manifest, which is why two
    // records are expected below.
    ASSERT_TRUE(lib.addLink("https://youtu.be/xyz"));
    VideoLibraryTestAccess::save(lib);
    const QJsonArray written = manifestItems();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].toObject()["isStarred"], true);
    // The key is left out for an item without a star, not written as false.
    EXPECT_FALSE(written[1].toObject().contains("isStarred"));
}

} // namespace
