/*
 * Moves files from the older downloads folder into the library's Media folder and checks the names
 * remembered for them. The list in the shared settings ties the steps together: migration adds the
 * moved names, legacyMediaFiles answers those listed names that have a file in Media, and
 * removeLegacyMediaFiles deletes the files and then the list.
 */
#include "library/folder/LegacyMedia.h"
#include "library/folder/LibraryLocation.h"
#include "library/folder/StoreFilesFixture.h"
#include "platform/desktop/SettingsStore.h"
#include "support/LogCapture.h"

#include <QStorageInfo>

namespace {

class LegacyMediaTest : public StoreFilesFixture
{
};

TEST_F(LegacyMediaTest, LegacyDownloadsMoveIntoMediaExceptOnANameClash)
{
    const QString legacy = LibraryLocation::legacyDownloadsDirectory();
    touch(legacy + "/a.m4a", "new a");
    touch(legacy + "/b.m4a", "b");
    touch(legacy + "/.hidden", "h");
    // On a name clash both files stay where they are with their contents, and a.m4a does not enter
    // the list.
    touch(root() + "/Media/a.m4a", "existing a");
    // Names remembered from before are merged with the newly moved ones and not overwritten.
    SettingsStore::shared().setValue("legacyMediaFilenames", QStringList{"earlier.mp3"});

    store.legacyMedia().migrateLegacyDownloads();

    EXPECT_EQ(read(root() + "/Media/a.m4a"), "existing a");
    EXPECT_EQ(read(legacy + "/a.m4a"), "new a");
    EXPECT_EQ(read(root() + "/Media/b.m4a"), "b");
    EXPECT_TRUE(QFileInfo::exists(root() + "/Media/.hidden"));
    QStringList names = legacyNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{".hidden", "b.m4a", "earlier.mp3"}));
    // The old folder stays because a.m4a is still in it.
    EXPECT_TRUE(QFileInfo(legacy).isDir());

    EXPECT_EQ(store.legacyMedia().legacyMediaFiles().size(), 2); // earlier.mp3 does not exist
    store.pruning().removeLegacyMediaFiles();
    EXPECT_FALSE(QFileInfo::exists(root() + "/Media/b.m4a"));
    // Here the key itself is gone, not just its contents.
    EXPECT_FALSE(SettingsStore::shared().contains("legacyMediaFilenames"));
}

// /dev/shm is a memory file system, the test's data folder normally lies on
// a disk: a rename between them fails with "Invalid cross-device link".
TEST_F(LegacyMediaTest, LegacyDownloadsMoveOntoAnotherFileSystem)
{
    const QString legacy = LibraryLocation::legacyDownloadsDirectory();
    touch(legacy + "/talk.m4a", "audio bytes");
    // A subfolder moves with its contents, but the list records it once under its top-level name,
    // "show".
    touch(legacy + "/show/episode.mp3", "episode");
    QTemporaryDir otherDisk(QStringLiteral("/dev/shm/skimwell-test-XXXXXX"));
    // The test needs two devices; without a usable /dev/shm, or with the data folder on that same
    // device, a plain rename would do and nothing would be proven.
    if (!otherDisk.isValid() || QStorageInfo(otherDisk.path()).device() == QStorageInfo(legacy).device())
        GTEST_SKIP() << "no second file system to move onto";
    const QString library = otherDisk.filePath("Lib");
    // The old downloads folder and the list do not depend on the store, so a second store with
    // another root migrates from the same source.
    LibraryStore elsewhere{QUrl::fromLocalFile(library)};
    LogCapture log;

    elsewhere.legacyMedia().migrateLegacyDownloads();

    EXPECT_EQ(read(library + "/Media/talk.m4a"), "audio bytes");
    EXPECT_EQ(read(library + "/Media/show/episode.mp3"), "episode");
    QStringList names = legacyNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{"show", "talk.m4a"}));
    EXPECT_FALSE(QFileInfo::exists(legacy));
    // Falling back from a rename to another way of moving is no failure and must not be logged.
    EXPECT_TRUE(log.texts(category).isEmpty()) << log.texts(category).join('\n').toStdString();
}

TEST_F(LegacyMediaTest, EmptyLegacyFolderIsRemovedAndTheListWritten)
{
    QDir().mkpath(LibraryLocation::legacyDownloadsDirectory());
    SettingsStore::shared().setValue("legacyMediaFilenames", QStringList{"x.mp3"});
    store.legacyMedia().migrateLegacyDownloads();
    EXPECT_FALSE(QFileInfo::exists(LibraryLocation::legacyDownloadsDirectory()));
    // Even with nothing to move, the names remembered earlier have to survive.
    EXPECT_EQ(legacyNames(), QStringList{"x.mp3"});
}

TEST_F(LegacyMediaTest, NoLegacyFolderLeavesTheListAlone)
{
    store.legacyMedia().migrateLegacyDownloads();
    // Without the old folder, migration must not even create an empty list.
    EXPECT_FALSE(SettingsStore::shared().contains("legacyMediaFilenames"));
}

TEST_F(LegacyMediaTest, LegacyListOfTheWrongTypeCountsAsEmpty)
{
    touch(root() + "/Media/x.mp3");
    SettingsStore::shared().setValue("legacyMediaFilenames", QString("x.mp3"));
    EXPECT_TRUE(store.legacyMedia().legacyMediaFiles().isEmpty());
    // One entry that is not text makes the whole list count as empty, including the valid name
    // beside it.
    SettingsStore::shared().setValue("legacyMediaFilenames", QVariantList{QString("x.mp3"), 3});
    EXPECT_TRUE(store.legacyMedia().legacyMediaFiles().isEmpty());
    // An entry that leads out of Media does not appear in the answer, while the plain name beside
    // it still counts.
    SettingsStore::shared().setValue("legacyMediaFilenames", QStringList{"../Lib/library.json", "x.mp3"});
    EXPECT_EQ(store.legacyMedia().legacyMediaFiles(), QList<QUrl>{QUrl::fromLocalFile(root() + "/Media/x.mp3")});
}

} // namespace
