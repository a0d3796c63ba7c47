/*
 * Exercises removal from the library folder with real files: deleting one item's files, sweeping
 * out what no item refers to, and the cases in which something must stay. The tests lay out files
 * by hand or through the store, call the pruning object and then look at the disk. The sweep works
 * from records the manifest has loaded, and how that load went also affects what is kept, so
 * loading comes before pruning in the tests that depend on it. The list of legacy names lives in
 * the shared settings, outside the folder.
 */
#include "library/folder/FolderPruning.h"
#include "library/folder/LibraryLocation.h"
#include "library/folder/StoreFilesFixture.h"
#include "platform/desktop/SettingsStore.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

class FolderPruningTest : public StoreFilesFixture
{
protected:
    // Pruning is tested here through the id and the audio path; the other fields are filled in so
    // that the record survives being saved and loaded.
    static VideoItemRecord record(const QUuid& id, std::optional<QString> audioPath = std::nullopt)
    {
        VideoItemRecord r;
        r.id = id;
        r.source = {SourceRecord::Kind::youtube, QUrl("https://www.youtube.com/watch?v=a"), "a"};
        r.title = "t";
        r.addedAt = QDateTime::currentDateTimeUtc();
        r.audioPath = std::move(audioPath);
        return r;
    }
};

TEST_F(FolderPruningTest, DeleteArtifactsRemovesTheFolderAndInsideAudioOnly)
{
    const QUuid id = QUuid::createUuid();
    // Writing a summary creates the item's folder as well, which gives the deletion below
    // something to remove.
    store.itemFiles().writeSummary("s", id);
    touch(root() + "/Media/a.m4a");
    store.pruning().deleteArtifacts(id, QUrl::fromLocalFile(root() + "/Media/a.m4a"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/" + upper(id)));
    EXPECT_FALSE(QFileInfo::exists(root() + "/Media/a.m4a"));

    store.pruning().deleteArtifacts(QUuid::createUuid(), std::nullopt); // nothing there: nothing happens

    const QString outside = folder.filePath("elsewhere/talk.mp3");
    touch(outside);
    store.pruning().removeAudio(QUuid::createUuid(), QUrl::fromLocalFile(outside));
    // This address begins with the library's own path and leaves it again through two ".." steps,
    // so checking how the text starts would not be enough to protect the file.
    store.pruning().removeAudio(QUuid::createUuid(), QUrl::fromLocalFile(root() + "/Media/../../elsewhere/talk.mp3"));
    store.pruning().removeAudio(QUuid::createUuid(), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(FolderPruningTest, RemovalNeverFollowsSymbolicLinksOutOfTheLibrary)
{
    const QString outside = folder.filePath("outside");
    touch(outside + "/keep.m4a");
    touch(outside + "/inner/keep.txt");

    // An item folder that is a link to a folder outside.
    const QUuid linked = QUuid::createUuid();
    ASSERT_TRUE(QFile::link(outside, root() + "/" + upper(linked)));
    store.pruning().deleteArtifacts(linked, std::nullopt);
    // This asks about the link itself. QFileInfo::exists() would follow a link to its target,
    // which is still there.
    EXPECT_FALSE(QFileInfo(root() + "/" + upper(linked)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/inner/keep.txt"));

    // A real item folder holding a link to the outside folder.
    const QUuid holder = QUuid::createUuid();
    QDir().mkpath(root() + "/" + upper(holder));
    ASSERT_TRUE(QFile::link(outside, root() + "/" + upper(holder) + "/link"));
    // Removing the folder has to unlink the inner entry without descending through it, or the
    // files outside would be deleted along with the folder.
    store.pruning().deleteArtifacts(holder, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(root() + "/" + upper(holder)));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.m4a"));

    // A media folder that is a link: its files lie outside the library.
    QDir(root() + "/Media").removeRecursively();
    // The real Media folder had to go first, since QFile::link does not replace an existing name.
    ASSERT_TRUE(QFile::link(outside, root() + "/Media"));
    // By its text the address lies inside the library, but Media now leads elsewhere, so the file
    // must be left alone.
    store.pruning().removeAudio(QUuid::createUuid(), QUrl::fromLocalFile(root() + "/Media/keep.m4a"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.m4a"));
}

TEST_F(FolderPruningTest, PruningRemovesExactlyTheOrphans)
{
    const QUuid known = QUuid::createUuid();
    const QUuid orphanFolder = QUuid::createUuid();
    const QUuid orphanFile = QUuid::createUuid();
    store.manifest().save({record(known, "Media/kept.m4a")});
    // The known item's folder is spelled in lower case while orphan folders use upper(), so ids
    // have to be matched without regard to case.
    QDir().mkpath(root() + "/" + known.toString(QUuid::WithoutBraces).toLower());
    QDir().mkpath(root() + "/" + upper(orphanFolder) + "/deep");
    // A plain file whose name is an id counts as an orphan too, not just a directory.
    touch(root() + "/" + orphanFile.toString(QUuid::WithoutBraces));
    // This name is not an id, so the folder stays although no record mentions it.
    QDir().mkpath(root() + "/notes");
    touch(root() + "/Media/kept.m4a");
    touch(root() + "/Media/legacy.mp3");
    // Hidden files get no exemption inside Media: this one is listed and pruned like the stray
    // download.
    touch(root() + "/Media/.DS_Store");
    touch(root() + "/Media/stray.webm");
    // The list protects legacy.mp3, which no record refers to. No file exists for gone.mp3, so the
    // sweep drops that name and the list ends as just legacy.mp3.
    SettingsStore::shared().setValue("legacyMediaFilenames", QStringList{"legacy.mp3", "gone.mp3"});

    LogCapture log;
    store.pruning().pruneOrphans(*store.manifest().loadRecords());

    EXPECT_TRUE(QFileInfo::exists(root() + "/library.json"));
    EXPECT_TRUE(QFileInfo::exists(root() + "/notes"));
    EXPECT_TRUE(QFileInfo::exists(root() + "/" + known.toString(QUuid::WithoutBraces).toLower()));
    EXPECT_FALSE(QFileInfo::exists(root() + "/" + upper(orphanFolder)));
    EXPECT_FALSE(QFileInfo::exists(root() + "/" + orphanFile.toString(QUuid::WithoutBraces)));
    EXPECT_TRUE(QFileInfo::exists(root() + "/Media/kept.m4a"));
    EXPECT_TRUE(QFileInfo::exists(root() + "/Media/legacy.mp3"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/Media/.DS_Store"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/Media/stray.webm"));
    EXPECT_EQ(legacyNames(), QStringList{"legacy.mp3"});

    // The messages name each entry as it is spelled on disk: the folder in upper case, the file in
    // lower case.
    QStringList expected{"Pruning orphaned item directory " + upper(orphanFolder),
                         "Pruning orphaned item directory " + orphanFile.toString(QUuid::WithoutBraces),
                         "Pruning orphaned audio .DS_Store", "Pruning orphaned audio stray.webm"};
    QStringList texts = log.texts(category);
    // Both lists are sorted because the order in which a directory is listed is not part of what
    // is tested.
    texts.sort();
    expected.sort();
    EXPECT_EQ(texts, expected);
}

TEST_F(FolderPruningTest, PruningWithoutMediaFolderEmptiesTheLegacyList)
{
    SettingsStore::shared().setValue("legacyMediaFilenames", QStringList{"a.mp3"});
    // Without the folder no listed name can have a file, so a.mp3 has to leave the list.
    QDir(root() + "/Media").removeRecursively();
    store.pruning().pruneOrphans({});
    const QVariant value = SettingsStore::shared().value("legacyMediaFilenames");
    // The key must still be present with an empty list, which differs from the key having been
    // removed.
    ASSERT_TRUE(value.isValid());
    EXPECT_TRUE(value.toList().isEmpty());
}

TEST_F(FolderPruningTest, UndecodableRecordsKeepTheirFolderAndAudio)
{
    const QUuid broken = QUuid::createUuid();
    // The title is a number where text is expected, so the record cannot be decoded, yet its id
    // and audio path are still readable. The manifest is built by hand because a VideoItemRecord
    // cannot hold such a title.
    QJsonObject object{{"id", upper(broken)}, {"audioPath", "Media/broken.m4a"}, {"title", 5}};
    QFile file(root() + "/library.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"schemaVersion", 1}, {"items", QJsonArray{object}}}).toJson());
    // Closing flushes the text to disk before the manifest is loaded from there.
    file.close();
    QDir().mkpath(root() + "/" + upper(broken));
    touch(root() + "/Media/broken.m4a");

    const auto records = store.manifest().loadRecords();
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->isEmpty());
    // The records passed here are empty, so what protects the broken item's files has to reach
    // pruning through the store and not through this argument.
    store.pruning().pruneOrphans(*records);
    EXPECT_TRUE(QFileInfo::exists(root() + "/" + upper(broken)));
    EXPECT_TRUE(QFileInfo::exists(root() + "/Media/broken.m4a"));
}

// What was found while no item referred to it is removed later only when
// still no item does: an item that came, or got its audio, meanwhile keeps it.
TEST_F(FolderPruningTest, OrphansThatAnItemRefersToByNowAreKept)
{
    const QUuid adopted = QUuid::createUuid();
    const QUuid orphan = QUuid::createUuid();
    QDir().mkpath(root() + "/" + upper(adopted));
    QDir().mkpath(root() + "/" + upper(orphan));
    touch(root() + "/Media/adopted.m4a");
    touch(root() + "/Media/stray.m4a");
    // Finding and removing are separate steps. With no records given, both folders count as
    // orphans at this point, and nothing has been deleted yet.
    const FolderPruning::Orphans orphans = store.pruning().findOrphans({}, store.pruning().pruneBasis(), store.pruning().listFolders());
    QStringList folders = orphans.itemFolders;
    folders.sort();
    QStringList expectedFolders{upper(adopted), upper(orphan)};
    expectedFolders.sort();
    EXPECT_EQ(folders, expectedFolders);

    // The second argument tells what items refer to by now. The id saves the adopted folder and
    // the address saves its audio, while the other folder and stray.m4a go.
    store.pruning().removeOrphans(orphans, {{adopted, QUrl::fromLocalFile(root() + "/Media/adopted.m4a")}});
    EXPECT_TRUE(QFileInfo::exists(root() + "/" + upper(adopted)));
    EXPECT_TRUE(QFileInfo::exists(root() + "/Media/adopted.m4a"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/" + upper(orphan)));
    EXPECT_FALSE(QFileInfo::exists(root() + "/Media/stray.m4a"));
}

TEST_F(FolderPruningTest, NothingIsPrunedWhileARefusedManifestIsKept)
{
    QFile file(root() + "/library.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ broken");
    file.close();
    const QUuid old = QUuid::createUuid();
    QDir().mkpath(root() + "/" + upper(old));
    touch(root() + "/Media/old.m4a");

    // Text that is not JSON yields no result at all, which is different from a manifest that loads
    // with no items.
    EXPECT_FALSE(store.manifest().loadRecords());
    store.manifest().save({}); // the next run saves a fresh manifest
    // The new store shares no object with the first one, so what holds back the pruning must
    // outlast the first store. Its own load succeeds with no records, which alone would make both
    // files below look like orphans.
    LibraryStore nextRun(QUrl::fromLocalFile(root()));
    const auto records = nextRun.manifest().loadRecords();
    ASSERT_TRUE(records);
    nextRun.pruning().pruneOrphans(*records);
    EXPECT_TRUE(QFileInfo::exists(root() + "/" + upper(old)));
    EXPECT_TRUE(QFileInfo::exists(root() + "/Media/old.m4a"));
}

} // namespace
