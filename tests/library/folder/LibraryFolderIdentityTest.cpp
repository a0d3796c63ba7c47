// One file, one identity: a download is the file its record names however the
// name is written on disk (case, composed or decomposed accents), behind a
// "Media" the user turned into a link it keeps its record, and the storage
// pane counts as reclaimable exactly what reclaiming removes.

#include "library/VideoLibraryTestFixture.h"

#include "support/LogCapture.h"
#include "support/TestCaseName.h"
#include "support/VideoLibraryTestAccess.h"

#include <QJsonArray>
#include <QTest>

namespace {

// The same eight letters and blanks as two strings: é is one code point here, while below it is a
// plain e followed by the accent U+0301. That makes 8 UTF-16 units against 11, so QString's ==
// calls them different although they look alike on screen.
const QString composed = QStringLiteral("Caf\u00E9 \u00C9t\u00E9");         // "Café Été", as most systems write it
const QString decomposed = QStringLiteral("Cafe\u0301 E\u0301te\u0301"); // the same, as some copy or sync it

// Uses a folder that no record names as a probe for the prune. Lay it with writeOrphanFolder()
// before opening: without it wasPruned() is true from the start and openAndSettle() has nothing to
// wait for.
class LibraryFolderIdentityTest : public VideoLibraryTestFixture
{
protected:
    /// Opens the library and waits until its prune has run (the orphan folder
    /// is gone) or been called off.
    VideoLibrary& openAndSettle()
    {
        // Must stand before open(), so that a "Not pruning" line logged during the opening itself
        // is caught too. Being local, it hears this opening and no earlier one.
        LogCapture log;
        VideoLibrary& lib = open();
        // Either outcome ends the wait, so a library that refuses to prune doesn't cost the full
        // minute. The caller asks wasPruned() to learn which of the two it was.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return wasPruned() || log.texts("Skimwell.LibraryStore").filter("Not pruning").size() > 0; }, 60'000));
        return lib;
    }
    void writeOrphanFolder() { QDir().mkpath(path(orphanFolder)); }
    bool wasPruned() const { return !QFileInfo::exists(path(orphanFolder)); }
    // Reads the manifest on disk, not the open library, and keeps its order. A record without a
    // path adds an empty string, so the list is as long as the manifest.
    QStringList savedAudioPaths() const
    {
        QStringList paths;
        for (const QJsonValue& item : manifestItems())
            paths.append(item.toObject().value("audioPath").toString());
        return paths;
    }

    // Drawn once per test, so a second writeOrphanFolder() in the same test lays the same folder
    // again and wasPruned() still looks at the right one.
    const QString orphanFolder = folderName(QUuid::createUuid());
};

// MARK: - A download named in another normalisation or case

struct WrittenName {
    const char* name;
    QString stored; // the name in the record
    QString onDisk; // the name in "Media"
};

// GoogleTest finds this by argument lookup and prints the case's name, not the bytes of the
// struct, when a case fails.
void PrintTo(const WrittenName& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadNameTest : public LibraryFolderIdentityTest, public ::testing::WithParamInterface<WrittenName>
{
};

// Two rounds over one file. The first opens a record whose spelling differs from the disk's, the
// second opens what the first one saved, so the corrected record has to hold up as well.
TEST_P(DownloadNameTest, IsFoundKeptAndCountedAsTheRecordsFile)
{
    const WrittenName& c = GetParam();
    VideoItemRecord record = youtubeRecord();
    record.audioPath = "Media/" + c.stored + ".m4a";
    writeLibrary({record});
    const QString file = path("Media/" + c.onDisk + ".m4a");
    touch(file, "the download");
    writeOrphanFolder();

    VideoLibrary& lib = openAndSettle();
    // Comes before the check of the file: that the download survived means something only if a
    // prune really ran.
    EXPECT_TRUE(wasPruned()) << "a sound start prunes";
    EXPECT_TRUE(QFileInfo::exists(file)) << "the download is no orphan";
    ASSERT_EQ(lib.items().size(), 1);
    EXPECT_EQ(lib.items()[0]->audioURL(), QUrl::fromLocalFile(file));
    // 12 bytes. A lookup that missed the file because of its spelling would count 0.
    EXPECT_EQ(lib.reclaimableAudioBytes(), QByteArray("the download").size());
    // Writes the records out again, so the manifest can be read for the name the library now goes
    // by.
    VideoLibraryTestAccess::save(lib);
    EXPECT_EQ(savedAudioPaths(), QStringList{"Media/" + c.onDisk + ".m4a"}) << "the name as the disk holds it";

    close();
    // The first prune removed the probe. It has to be laid again, or wasPruned() would be true
    // before the second opening had done anything.
    writeOrphanFolder();
    VideoLibrary& again = openAndSettle();
    EXPECT_TRUE(wasPruned());
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_EQ(again.items().size(), 1);
    EXPECT_EQ(again.items()[0]->audioURL(), QUrl::fromLocalFile(file));
}

// In the third case form and case differ at once: the record says "Café Été" composed, the disk
// holds "CAFÉ ÉTÉ" decomposed. "Media/" and ".m4a" are added outside toUpper() and stay as they
// are.
INSTANTIATE_TEST_SUITE_P(
    OneName, DownloadNameTest,
    ::testing::Values(WrittenName{"DecomposedOnDisk", composed, decomposed},
                      WrittenName{"ComposedOnDisk", decomposed, composed},
                      WrittenName{"DecomposedInAnotherCase", composed, decomposed.toUpper()}),
    [](const auto& info) { return testCaseName(info.param.name); });

// MARK: - "Media" turned into a link to another disk

TEST_F(LibraryFolderIdentityTest, DownloadsBehindALinkedMediaKeepTheirPathsAndNothingIsPruned)
{
    QList<VideoItemRecord> records;
    for (const char* name : {"one", "two"}) {
        records.append(youtubeRecord(name));
        records.last().audioPath = QStringLiteral("Media/%1.m4a").arg(name);
    }
    writeLibrary(records);
    // Named "Media" as well, but outside the library root, and later renamed into the place of the
    // link.
    const QString elsewhere = folder.filePath("other disk/Media");
    QDir().mkpath(elsewhere);
    for (const char* name : {"one", "two"})
        touch(elsewhere + QStringLiteral("/%1.m4a").arg(name), "audio");
    // The real folder has to go first, since QFile::link() doesn't replace something that already
    // has the name.
    ASSERT_TRUE(QDir(path("Media")).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, path("Media")));
    writeOrphanFolder();

    VideoLibrary& lib = openAndSettle();
    EXPECT_FALSE(wasPruned()) << "what lies behind the link is not known: nothing is pruned";
    ASSERT_EQ(lib.items().size(), 2);
    lib.toggleStar(*lib.items()[0]); // a save that builds the record again
    // The path stays relative to the library and runs through the link. The link's target, "other
    // disk/Media", must not find its way into the record.
    EXPECT_EQ(savedAudioPaths(), (QStringList{"Media/one.m4a", "Media/two.m4a"}));
    // Ten bytes of audio do lie behind the link, but reclaiming won't reach through it, so they
    // don't count.
    EXPECT_EQ(lib.reclaimableAudioBytes(), 0);

    // Back to a real folder: the downloads are the items' again, none an orphan.
    close();
    // Removes the link alone; its target keeps both files. The name must be free before the rename
    // below can use it.
    ASSERT_TRUE(QFile::remove(path("Media")));
    ASSERT_TRUE(QDir().rename(elsewhere, path("Media")));
    VideoLibrary& again = openAndSettle();
    // The probe from the first opening is still there because nothing was pruned then, so its
    // absence now is the work of this opening.
    EXPECT_TRUE(wasPruned());
    ASSERT_EQ(again.items().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(QFileInfo::exists(path(*records[i].audioPath))) << i;
        EXPECT_EQ(again.items()[i]->audioURL(), QUrl::fromLocalFile(path(*records[i].audioPath))) << i;
    }
}

TEST_F(LibraryFolderIdentityTest, DeletingAnItemBehindALinkedMediaForgetsItsPath)
{
    VideoItemRecord record = youtubeRecord();
    record.audioPath = "Media/a.m4a";
    writeLibrary({record});
    const QString elsewhere = folder.filePath("other disk");
    touch(elsewhere + "/a.m4a", "audio");
    ASSERT_TRUE(QDir(path("Media")).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, path("Media")));

    VideoLibrary& lib = open();
    ASSERT_EQ(lib.items().size(), 1);
    lib.deleteItem(lib.items()[0]);
    // Read without a save in between: deleteItem() is expected to have written the manifest by the
    // time it returns.
    EXPECT_TRUE(manifestItems().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/a.m4a")) << "nothing is removed through the link";
}

// MARK: - What "Reclaimable" counts

class ReclaimableTest;

// One case in two halves: `arrange` works on the folder before the library opens, `act` on the
// open library. A case that needs only files on disk leaves `act` out and gets the one that does
// nothing.
struct KeptDownload {
    const char* name;
    /// Lays out the library; answers the bytes that reclaiming really removes.
    std::function<qint64(ReclaimableTest&)> arrange;
    /// What to do with the open library before counting.
    std::function<void(VideoLibrary&)> act = [](VideoLibrary&) {};
};

void PrintTo(const KeptDownload& c, std::ostream* os)
{
    *os << c.name;
}

class ReclaimableTest : public LibraryFolderIdentityTest, public ::testing::WithParamInterface<KeptDownload>
{
public:
    using VideoLibraryTestFixture::path;
    using VideoLibraryTestFixture::touch;

    /// One finished item with its own download, and one whose download `shared` is also named elsewhere.
    qint64 writeFinishedItems(const QString& shared)
    {
        // "own audio" is 9 bytes and "shared audio" 12. Only the 9 are returned, as the sum to
        // expect while something else still holds the shared file.
        VideoItemRecord own = youtubeRecord("own");
        own.audioPath = "Media/own.m4a";
        VideoItemRecord sharing = youtubeRecord("sharing");
        sharing.audioPath = shared;
        writeLibrary({own, sharing});
        touch(path("Media/own.m4a"), "own audio");
        touch(path(shared), "shared audio");
        return QByteArray("own audio").size();
    }
    // Call it after writeFinishedItems(): it reads the manifest back, adds one raw JSON item and
    // writes the whole file again. The schema version stays 1, so the other items still load.
    void appendUndecodableRecordNaming(const QString& audioPath)
    {
        QJsonArray items = manifestItems();
        items.append(QJsonObject{{"id", folderName(QUuid::createUuid())},
                                 {"source", QJsonObject{{"vimeo", QJsonObject{{"clipID", "42"}}}}},
                                 {"title", "From a newer version"},
                                 {"addedAt", "2024-03-05T09:07:02Z"},
                                 {"thumbnail", QJsonObject{{"none", QJsonObject{}}}},
                                 {"audioPath", audioPath}});
        touch(path("library.json"), QJsonDocument(QJsonObject{{"schemaVersion", 1}, {"items", items}}).toJson());
    }
    // Looks at the folder's own files, hidden ones included, and doesn't go down into subfolders.
    static qint64 sizeOfFilesIn(const QString& folder)
    {
        qint64 total = 0;
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
            total += file.size();
        return total;
    }
};

TEST_P(ReclaimableTest, CountsExactlyWhatReclaimingRemoves)
{
    const KeptDownload& c = GetParam();
    const qint64 removable = c.arrange(*this);
    VideoLibrary& lib = open();
    c.act(lib);
    // Counted before reclaiming. The count and the drop in bytes on disk are then each held
    // against the expected number, so a shared error in the two can't pass.
    const qint64 counted = lib.reclaimableAudioBytes();
    const qint64 before = sizeOfFilesIn(path("Media"));
    lib.reclaimDownloadedAudio();
    EXPECT_EQ(before - sizeOfFilesIn(path("Media")), removable);
    EXPECT_EQ(counted, removable);
}

// Files in "Media" come to 21 bytes in the first three cases, of which 9 go and 12 stay. The last
// case has 33, of which 21 go and the 12 of "legacy audio" stay.
INSTANTIATE_TEST_SUITE_P(
    KeptDownloads, ReclaimableTest,
    ::testing::Values(
        KeptDownload{"NamedByARecordKeptAsRead",
                     [](ReclaimableTest& test) {
                         const qint64 own = test.writeFinishedItems("Media/shared.m4a");
                         test.appendUndecodableRecordNaming("Media/shared.m4a");
                         return own;
                     }},
        KeptDownload{"NamedByARecordKeptAsReadInAnotherNormalisation",
                     [](ReclaimableTest& test) {
                         const qint64 own = test.writeFinishedItems("Media/" + composed + ".m4a");
                         test.appendUndecodableRecordNaming("Media/" + decomposed + ".m4a");
                         return own;
                     }},
        KeptDownload{"SharedWithAnItemBeingProcessed",
                     [](ReclaimableTest& test) {
                         return test.writeFinishedItems("Media/shared.m4a");
                     },
                     [](VideoLibrary& lib) {
                         ASSERT_TRUE(lib.addLink("https://www.youtube.com/watch?v=abc"));
                         // Takes items()[0] to be the item addLink() just made. It has no record
                         // in the manifest yet, so its hold on the shared file exists in memory
                         // alone.
                         lib.items()[0]->setAudioURL(VideoLibraryTestAccess::store(lib)->paths().audioURL("Media/shared.m4a"));
                     }},
        KeptDownload{"ALegacyDownloadAnItemBeingProcessedUses",
                     [](ReclaimableTest& test) {
                         const qint64 own = test.writeFinishedItems("Media/shared.m4a");
                         test.touch(test.path("Media/legacy.m4a"), "legacy audio");
                         // The list of legacy names lives in the settings, not in the folder, and
                         // is set before the library opens.
                         SettingsStore::shared().setValue(LegacyMedia::legacyMediaFilenamesKey,
                                                          QStringList{"legacy.m4a"});
                         // Here no second item names the shared file, so it may go too: 9 + 12 =
                         // 21 bytes.
                         return own + QByteArray("shared audio").size();
                     },
                     [](VideoLibrary& lib) {
                         ASSERT_TRUE(lib.addLink("https://www.youtube.com/watch?v=other"));
                         lib.items()[0]->setAudioURL(VideoLibraryTestAccess::store(lib)->paths().audioURL("Media/legacy.m4a"));
                     }}),
    [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
