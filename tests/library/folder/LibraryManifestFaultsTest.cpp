// A manifest that is there but could not be read says nothing of what the
// library holds: the start opens nothing and writes nothing, and the next
// start (or "Locate…") that reads it finds every item. A manifest kept aside
// because an earlier start could not take it comes back by itself once it
// reads.

#include "library/VideoLibraryTestFixture.h"

#include "support/FileContents.h"
#include "support/FolderFaults.h"
#include "support/FolderSnapshot.h"
#include "support/LogCapture.h"
#include "support/ReadDenied.h"
#include "support/TestCaseName.h"
#include "support/VideoLibraryTestAccess.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace {

constexpr int itemCount = 7;
using Reason = LibraryFolder::UnavailableReason;

class LibraryManifestFaultsTest : public VideoLibraryTestFixture
{
protected:
    /// Seven finished items, two with a download, and an orphan folder that a
    /// start which reads the manifest prunes.
    void writeSevenItems()
    {
        for (int i = 0; i < itemCount; ++i) {
            records.append(youtubeRecord(QString::number(i)));
            if (i < 2) {
                records.last().audioPath = QStringLiteral("Media/%1.m4a").arg(i);
                touch(path(*records.last().audioPath), "audio");
            }
        }
        writeLibrary(records);
        QDir().mkpath(path(orphanFolder));
    }
    /// Opens the library and waits until its prune has run or been called off.
    VideoLibrary& openAndSettle()
    {
        LogCapture log;
        VideoLibrary& lib = open();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !QFileInfo::exists(path(orphanFolder))
                    || log.texts("Skimwell.LibraryStore").filter("Not pruning").size() > 0;
            },
            60'000));
        return lib;
    }
    void expectEveryItem(const VideoLibrary& lib, qsizetype count = itemCount)
    {
        EXPECT_FALSE(lib.isRootUnavailable());
        EXPECT_EQ(lib.items().size(), count);
        EXPECT_EQ(manifestItems().size(), count);
        for (const VideoItemRecord& record : records) {
            EXPECT_TRUE(lib.item(record.id)) << record.title.toStdString();
            EXPECT_TRUE(QFileInfo::exists(path(folderName(record.id) + "/summary.md"))) << record.title.toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(path("Media/0.m4a")));
        EXPECT_TRUE(QFileInfo::exists(path("Media/1.m4a")));
    }
    static void expectUnreadable(const VideoLibrary& lib, const QString& folder)
    {
        EXPECT_TRUE(lib.isRootUnavailable());
        EXPECT_EQ(lib.rootUnavailableReason(), Reason::manifestUnreadable);
        EXPECT_EQ(lib.rootUnavailablePath(), folder);
        EXPECT_FALSE(lib.rootUnavailableDetail().isEmpty());
        EXPECT_FALSE(VideoLibraryTestAccess::store(lib));
        EXPECT_TRUE(lib.items().isEmpty());
    }

    QList<VideoItemRecord> records;
    const QString orphanFolder = folderName(QUuid::createUuid());
};

// MARK: - A manifest that could not be read

struct ReadFault {
    const char* name;
    /// Puts the fault on the manifest until what it answers goes.
    std::function<std::shared_ptr<void>(const QString& manifest)> arm;
};

void PrintTo(const ReadFault& c, std::ostream* os)
{
    *os << c.name;
}

class ManifestReadFaultTest : public LibraryManifestFaultsTest, public ::testing::WithParamInterface<ReadFault>
{
};

TEST_P(ManifestReadFaultTest, OpensAndWritesNothingAndTheNextStartShowsEveryItem)
{
    writeSevenItems();
    const auto before = folderSnapshot(root());
    {
        const std::shared_ptr<void> fault = GetParam().arm(path("library.json"));
        LogCapture log;
        VideoLibrary& lib = open();
        expectUnreadable(lib, root());
        EXPECT_FALSE(lib.addLink("https://youtu.be/abc"));
        VideoLibraryTestAccess::save(lib);
        lib.flushSaves();
        QCoreApplication::processEvents();
        close();
        EXPECT_EQ(log.texts("Skimwell.LibraryStore").filter("library.json could not be read: ").size(), 1);
    }
    EXPECT_EQ(folderSnapshot(root()), before);

    VideoLibrary& lib = openAndSettle();
    expectEveryItem(lib);
    EXPECT_FALSE(QFileInfo::exists(path(orphanFolder))) << "a start that reads the manifest prunes";
}

// The library folder as it is while one file in it is no manifest.
struct FolderInPlaceOfTheManifest {
    explicit FolderInPlaceOfTheManifest(const QString& manifest)
        : manifest(manifest)
    {
        QFile::rename(manifest, aside());
        QDir().mkpath(manifest);
    }
    ~FolderInPlaceOfTheManifest()
    {
        QDir().rmdir(manifest);
        QFile::rename(aside(), manifest);
    }
    QString aside() const { return manifest + ".aside-for-the-test"; }
    QString manifest;
};

INSTANTIATE_TEST_SUITE_P(
    Faults, ManifestReadFaultTest,
    ::testing::Values(
        ReadFault{"one input/output error at the open",
                  [](const QString& manifest) {
                      auto faults = std::make_shared<FolderFaults>();
                      faults->failOpen(manifest, EIO, 1);
                      return std::shared_ptr<void>(faults);
                  }},
        ReadFault{"a stale handle at the open",
                  [](const QString& manifest) {
                      auto faults = std::make_shared<FolderFaults>();
                      faults->failOpen(manifest, ESTALE);
                      return std::shared_ptr<void>(faults);
                  }},
        ReadFault{"a denied read",
                  [](const QString& manifest) { return std::shared_ptr<void>(std::make_shared<ReadDenied>(manifest)); }},
        ReadFault{"a folder of its name, which no read gets bytes from",
                  [](const QString& manifest) {
                      return std::shared_ptr<void>(std::make_shared<FolderInPlaceOfTheManifest>(manifest));
                  }}),
    [](const auto& info) { return testCaseName(info.param.name); });

// "Locate…" reads the folder again: once the manifest reads, the library opens.
TEST_F(LibraryManifestFaultsTest, LocatingTheFolderAgainReadsItAgain)
{
    writeSevenItems();
    VideoLibrary* lib = nullptr;
    {
        FolderFaults faults;
        faults.failOpen(path("library.json"), EIO);
        lib = &open();
        expectUnreadable(*lib, root());
        lib->reconnectLibrary(QUrl::fromLocalFile(root())); // still failing: the screen stays
        expectUnreadable(*lib, root());
    }
    lib->reconnectLibrary(QUrl::fromLocalFile(root()));
    expectEveryItem(*lib);
}

// A check of the manifest that fails says nothing of whether the folder holds one.
TEST_F(LibraryManifestFaultsTest, LocatingAFolderWhoseManifestCannotBeCheckedReadsIt)
{
    writeSevenItems();
    QDir(folder.filePath("Gone")).mkpath(".");
    LibraryLocation::rememberRoot(SettingsStore::shared(), QUrl::fromLocalFile(folder.filePath("Gone")));
    QDir(folder.filePath("Gone")).removeRecursively();
    VideoLibrary& lib = open();
    ASSERT_EQ(lib.rootUnavailableReason(), Reason::folderNotFound);
    {
        FolderFaults faults;
        faults.failChecks(root(), EIO);
        faults.failOpen(path("library.json"), EIO);
        EXPECT_NO_THROW(lib.reconnectLibrary(QUrl::fromLocalFile(root())));
        expectUnreadable(lib, root());
    }
    lib.reconnectLibrary(QUrl::fromLocalFile(root()));
    expectEveryItem(lib);
}

// MARK: - A manifest kept aside

// What an older version left after a start that could not read the manifest:
// the whole library kept aside, and a manifest of what was added since.
TEST_F(LibraryManifestFaultsTest, AKeptManifestThatReadsComesBackAndPruningResumes)
{
    writeSevenItems();
    ASSERT_TRUE(QFile::rename(path("library.json"), path("library.json.refused")));
    const VideoItemRecord added = youtubeRecord("added since");
    {
        LibraryStore store(QUrl::fromLocalFile(root()));
        store.manifest().save({added});
        store.itemFiles().writeTranscript({{0, 1, "Hello"}}, added.id);
        store.itemFiles().writeSummary("Summary", added.id);
    }

    VideoLibrary& lib = openAndSettle();
    expectEveryItem(lib, itemCount + 1);
    EXPECT_EQ(lib.items()[0]->id(), added.id) << "the manifest's own items come first";
    EXPECT_FALSE(QFileInfo::exists(path("library.json.refused")));
    EXPECT_TRUE(QFileInfo::exists(path(orphanFolder))) << "nothing is pruned on the start that found a kept copy";

    close();
    VideoLibrary& again = openAndSettle();
    expectEveryItem(again, itemCount + 1);
    EXPECT_FALSE(QFileInfo::exists(path(orphanFolder)));
}

// Killed after the merged manifest was written, before the copy went: the
// next start adds nothing twice.
TEST_F(LibraryManifestFaultsTest, AKeptManifestWhoseItemsAreAllThereGoesAddingNothing)
{
    writeSevenItems();
    ASSERT_TRUE(QFile::copy(path("library.json"), path("library.json.refused")));
    const QByteArray manifest = readFile(path("library.json"));

    LibraryStore store(QUrl::fromLocalFile(root()));
    const auto read = store.manifest().loadRecords();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), itemCount);
    EXPECT_EQ(readFile(path("library.json")), manifest);
    EXPECT_FALSE(QFileInfo::exists(path("library.json.refused")));
}

// A manifest of another schema is never replaced unkept, and its items'
// files outlive every start of this version that cannot read it.
TEST_F(LibraryManifestFaultsTest, AManifestOfAnotherSchemaIsKeptWithEveryFileOfItsItems)
{
    writeSevenItems();
    QJsonObject newer = QJsonDocument::fromJson(readFile(path("library.json"))).object();
    newer["schemaVersion"] = 2;
    const QByteArray written = QJsonDocument(newer).toJson();
    touch(path("library.json"), written);

    VideoLibrary& lib = open();
    EXPECT_TRUE(lib.items().isEmpty());
    EXPECT_FALSE(lib.isRootUnavailable());
    const auto item = std::make_shared<VideoItem>(
        VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=new"), "new"), "new");
    item->setStage(VideoItem::Stage::ready());
    item->setPersisted(true);
    VideoLibraryTestAccess::store(lib)->itemFiles().writeTranscript({{0, 1, "New"}}, item->id());
    VideoLibraryTestAccess::store(lib)->itemFiles().writeSummary("New", item->id());
    VideoLibraryTestAccess::insertAndSelect(lib, item);
    VideoLibraryTestAccess::save(lib);
    EXPECT_EQ(manifestItems().size(), 1);
    EXPECT_EQ(readFile(path("library.json.refused")), written);

    for (int start = 0; start < 2; ++start) {
        close();
        VideoLibrary& later = openAndSettle();
        EXPECT_EQ(later.items().size(), 1);
        EXPECT_EQ(readFile(path("library.json.refused")), written);
        for (const VideoItemRecord& record : records)
            EXPECT_TRUE(QFileInfo::exists(path(folderName(record.id) + "/summary.md"))) << record.title.toStdString();
        EXPECT_TRUE(QFileInfo::exists(path("Media/0.m4a")));
    }
}

// MARK: - The store alone

TEST_F(LibraryManifestFaultsTest, AStoreThatCouldNotReadTheManifestNeverWritesOne)
{
    writeSevenItems();
    const QByteArray manifest = readFile(path("library.json"));
    LibraryStore store(QUrl::fromLocalFile(root()));
    {
        FolderFaults faults;
        faults.failOpen(path("library.json"), EIO, 1);
        EXPECT_FALSE(store.manifest().loadRecords());
    }
    EXPECT_EQ(store.manifest().manifestReadError(), QString::fromLocal8Bit(std::strerror(EIO)));
    LogCapture log;
    store.manifest().save({});
    ASSERT_EQ(log.texts("Skimwell.LibraryStore").size(), 1);
    EXPECT_TRUE(log.texts("Skimwell.LibraryStore")[0].startsWith("Failed to save library.json: "));
    EXPECT_EQ(readFile(path("library.json")), manifest);
    EXPECT_EQ(QDir(root()).entryList({"library.json*"}, QDir::AllEntries | QDir::Hidden), QStringList{"library.json"});

    EXPECT_TRUE(store.manifest().loadRecords()); // read again, and read
    EXPECT_FALSE(store.manifest().manifestReadError());
}

// Whether a refused manifest is still there to keep must be known before a
// save replaces it.
TEST_F(LibraryManifestFaultsTest, ARefusedManifestThatCannotBeCheckedIsNotReplaced)
{
    const QByteArray newer = R"({"schemaVersion": 2, "items": [{"anything": true}]})";
    touch(path("library.json"), newer);
    LibraryStore store(QUrl::fromLocalFile(root()));
    EXPECT_FALSE(store.manifest().loadRecords());
    {
        FolderFaults faults;
        faults.failChecks(root(), EIO);
        LogCapture log;
        store.manifest().save({youtubeRecord()});
        ASSERT_EQ(log.texts("Skimwell.LibraryStore").size(), 1);
        EXPECT_TRUE(log.texts("Skimwell.LibraryStore")[0].startsWith("Failed to save library.json: "));
    }
    EXPECT_EQ(readFile(path("library.json")), newer);
    store.manifest().save({youtubeRecord()}); // answered: kept first, then replaced
    EXPECT_EQ(readFile(path("library.json.refused")), newer);
    EXPECT_EQ(manifestItems().size(), 1);
}

} // namespace
