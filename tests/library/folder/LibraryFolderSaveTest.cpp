/*
 * Checks when a changed library reaches its manifest on disk, and what opening does with stored
 * thumbnails. Each test writes a library through the fixture, opens it, changes it by starring an
 * item or saving, and then compares the items in memory with the manifest JSON. Starring is the
 * usual trigger because its result is easy to read back from the file.
 */
#include "library/VideoLibraryTestFixture.h"

#include "support/LogCapture.h"
#include "support/VideoLibraryTestAccess.h"

namespace {

class LibraryFolderSaveTest : public VideoLibraryTestFixture
{
};

TEST_F(LibraryFolderSaveTest, SavesThatPileUpEndInTheNewestState)
{
    QList<VideoItemRecord> records;
    for (int i = 0; i < 300; ++i)
        records.append(youtubeRecord(QString("Talk %1").arg(i)));
    writeLibrary(records);
    VideoLibrary& lib = open();
    ASSERT_EQ(lib.items().size(), 300);

    // Seven toggles without a wait let saves overlap. A manifest left at the state after five
    // toggles would show item 0 unstarred and item 2 starred, the reverse of what is expected for
    // both.
    for (int i = 0; i < 7; ++i)
        lib.toggleStar(*lib.items()[i % 3]);
    const QJsonArray items = manifestItems();
    ASSERT_EQ(items.size(), 300);
    // Item 0 was toggled three times, 1 twice, 2 twice.
    EXPECT_EQ(items[0].toObject().value("isStarred"), QJsonValue(true));
    // An even number of toggles ends unstarred, which the manifest shows by leaving the key out,
    // not by storing false.
    EXPECT_FALSE(items[1].toObject().contains("isStarred"));
    EXPECT_FALSE(items[2].toObject().contains("isStarred"));
    EXPECT_EQ(items[299].toObject().value("title"), "Talk 299");
}

TEST_F(LibraryFolderSaveTest, ASaveStillWaitingIsWrittenWhenTheLibraryGoes)
{
    writeLibrary({youtubeRecord()});
    VideoLibrary& lib = open();
    lib.toggleStar(*lib.items()[0]);
    close();
    EXPECT_EQ(manifestItems()[0].toObject().value("isStarred"), QJsonValue(true));
}

TEST_F(LibraryFolderSaveTest, AFailingBackgroundSaveIsLoggedAndTheLibraryCarriesOn)
{
    writeLibrary({youtubeRecord()});
    VideoLibrary& lib = open();
    QDir(root()).removeRecursively();
    // The capture must exist before the toggle, since the save that fails may run at any moment
    // from then on; flushSaves() below brings it to an end before the log is read.
    LogCapture log;
    lib.toggleStar(*lib.items()[0]);
    lib.flushSaves();
    const QStringList texts = log.texts("Skimwell.LibraryStore");
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("Failed to save library.json: ")) << texts[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(root())) << "the folder is not made again";
    EXPECT_TRUE(lib.items()[0]->isStarred());

    QDir().mkpath(root()); // back again: the next save writes the newest state
    lib.toggleStar(*lib.items()[0]);
    // The star is already on, so two toggles take it off and on again; a single one would end
    // unstarred.
    lib.toggleStar(*lib.items()[0]);
    EXPECT_EQ(manifestItems()[0].toObject().value("isStarred"), QJsonValue(true));
}

TEST_F(LibraryFolderSaveTest, OpeningLeavesStoredThumbnailsUndecoded)
{
    VideoItemRecord stored = youtubeRecord("with picture");
    stored.thumbnail = {ThumbnailRecord::Kind::generated, {}};
    // Both records claim a generated picture, but only the first gets a file below, so the second
    // must come up as none and be saved that way.
    VideoItemRecord missing = youtubeRecord("picture gone");
    missing.thumbnail = {ThumbnailRecord::Kind::generated, {}};
    writeLibrary({stored, missing});
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    LibraryStore(QUrl::fromLocalFile(root())).itemFiles().writeThumbnail(image, stored.id);

    VideoLibrary& lib = open();
    const VideoItem::Thumbnail thumbnail = lib.items()[0]->thumbnail();
    EXPECT_EQ(thumbnail.kind(), VideoItem::Thumbnail::Kind::generated);
    EXPECT_TRUE(thumbnail.image().isNull()) << "decoded where it is shown";
    EXPECT_EQ(thumbnail.fileURL(), QUrl::fromLocalFile(path(folderName(stored.id) + "/thumb.png")));
    EXPECT_EQ(lib.items()[1]->thumbnail().kind(), VideoItem::Thumbnail::Kind::none);

    VideoLibraryTestAccess::save(lib);
    const QJsonArray items = manifestItems();
    EXPECT_TRUE(items[0].toObject().value("thumbnail").toObject().contains("generated"));
    EXPECT_TRUE(items[1].toObject().value("thumbnail").toObject().contains("none"));
}

} // namespace
