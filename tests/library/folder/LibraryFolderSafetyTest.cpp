// What the library folder promises: whatever it holds that this version cannot
// read stays, nothing outside it is written or removed through a link, and a
// move never touches the user's own files at the destination.

#include "library/VideoLibraryTestFixture.h"

#include "library/folder/LibraryMigration.h"
#include "library/folder/QtJsonValue.h"
#include "library/folder/RecordReader.h"
#include "library/folder/RelocationError.h"
#include "platform/tasks/CancellationError.h"
#include "support/FolderSnapshot.h"
#include "support/LogCapture.h"
#include "support/ReadDenied.h"
#include "support/WaitForTask.h"

#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QMap>

#include <functional>
#include <stop_token>

namespace {

// The log category whose messages the tests below count and read.
constexpr auto category = "Skimwell.LibraryStore";

// Gives empty bytes for a missing or unreadable file as well as for an empty one, so tests compare
// it with non-empty text.
QByteArray read(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Asks about the entry itself, not what it points to. Checks such as isFile() follow a link and
// could not tell the two apart.
bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

// Maps each path relative to the folder to the file's bytes. Comparing two snapshots therefore
// finds added, removed and changed files in one step.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    return folderSnapshot(folder);
}

class LibraryFolderSafetyTest : public VideoLibraryTestFixture
{
protected:
    // A place beside the library folder, standing for files that the library must never reach
    // through a link.
    QString outside(const QString& relative) const { return folder.filePath("outside/" + relative); }

    /// A library of one finished item with downloaded audio.
    VideoItemRecord writeOneItem()
    {
        VideoItemRecord record = youtubeRecord();
        record.audioPath = "Media/a.m4a";
        writeLibrary({record});
        touch(path("Media/a.m4a"), "audio");
        return record;
    }
    /// One start of the application on the folder, as far as the store goes.
    void start()
    {
        LibraryStore store(QUrl::fromLocalFile(root()));
        store.legacyMedia().migrateLegacyDownloads();
        const auto records = store.manifest().loadRecords();
        // No value means the manifest could not be read, which is not the same as a library
        // without items. Pruning against an empty list in that case would treat each item folder
        // as an orphan and delete it.
        if (records)
            store.pruning().pruneOrphans(*records);
        // The save runs even when loading failed, with an empty list. It is therefore up to the
        // store to keep an unreadable manifest from being replaced.
        store.manifest().save(records.value_or(QList<VideoItemRecord>{}));
    }
};

// MARK: - A manifest that cannot be read

TEST_F(LibraryFolderSafetyTest, UnreadableManifestIsNeitherReplacedNorPrunedAgainst)
{
    const VideoItemRecord record = writeOneItem();
    const QByteArray manifest = read(path("library.json"));
    {
        // Reading is denied only within this block. Afterwards the file can be compared with the
        // bytes taken above.
        ReadDenied denied(path("library.json"));
        LibraryStore store(QUrl::fromLocalFile(root()));
        EXPECT_FALSE(store.manifest().loadRecords());
        // The capture starts after the failed load, so the one message expected comes from the
        // save.
        LogCapture log;
        store.manifest().save({});
        ASSERT_EQ(log.texts(category).size(), 1);
        EXPECT_TRUE(log.texts(category)[0].startsWith("Failed to save library.json: "));
    }
    EXPECT_EQ(read(path("library.json")), manifest);

    start(); // readable again: everything is still there
    EXPECT_TRUE(QFileInfo::exists(path(folderName(record.id) + "/transcript.json")));
    EXPECT_EQ(read(path("Media/a.m4a")), "audio");
}

// MARK: - Records this version cannot decode

TEST_F(LibraryFolderSafetyTest, UndecodableRecordSurvivesEveryStartUnchanged)
{
    const VideoItemRecord good = writeOneItem();
    const QString brokenId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The id is well formed and only the rest is strange: a source kind that can't be decoded and
    // a field that is not known. The id must still protect the item folder and the audio path must
    // still protect its file, although no item can be made from the record.
    const QJsonObject broken{{"id", brokenId},
                             {"source", QJsonObject{{"vimeo", QJsonObject{{"clipID", "42"}}}}},
                             {"title", "From a newer version"},
                             {"addedAt", "2024-03-05T09:07:02Z"},
                             {"thumbnail", QJsonObject{{"none", QJsonObject{}}}},
                             {"audioPath", "Media/broken.m4a"},
                             {"futureField", QJsonArray{1, "two"}}};
    // Appends to the manifest already written, so a readable and an unreadable record stand side
    // by side and the readable one comes first.
    QJsonArray items = manifestItems();
    items.append(broken);
    touch(path("library.json"), QJsonDocument(QJsonObject{{"schemaVersion", 1}, {"items", items}}).toJson());
    touch(path(brokenId + "/transcript.json"), "[]");
    touch(path(brokenId + "/summary.md"), "kept summary");
    touch(path("Media/broken.m4a"), "kept audio");

    // Once is not enough. The first start rewrites the manifest, and a record dropped there would
    // cost its files only at the next one, when pruning no longer finds it.
    for (int run = 0; run < 3; ++run)
        start();

    EXPECT_EQ(read(path(brokenId + "/summary.md")), "kept summary");
    EXPECT_TRUE(QFileInfo::exists(path(brokenId + "/transcript.json")));
    EXPECT_EQ(read(path("Media/broken.m4a")), "kept audio");
    const QJsonArray saved = manifestItems();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].toObject().value("id").toString(), folderName(good.id));
    // The whole object is compared, so the unknown field and its mixed array have to come back
    // exactly as they were.
    EXPECT_EQ(saved[1].toObject(), broken);
}

// MARK: - Links inside the library folder

struct LinkedWrite {
    const char* name;
    QString linkAt; // inside the library, where a link to the outside canary sits
    bool linkIsFolder;
    // The one store call under test. It gets the store and the id of the item whose folder or file
    // may be the link.
    std::function<void(LibraryStore&, const QUuid&)> write;
    QString written; // what must be a real file inside the library afterwards, or empty when nothing is written
    // When true, exactly one message is expected and it has to mention the symbolic link. When
    // false, the log is not looked at.
    bool logsFailure;
};

// The test framework finds this overload by the argument's type and prints the case name instead
// of the raw bytes of the struct. The later case types do the same.
void PrintTo(const LinkedWrite& c, std::ostream* os)
{
    *os << c.name;
}

class LinkedWriteTest : public LibraryFolderSafetyTest, public ::testing::WithParamInterface<LinkedWrite>
{
};

// The same id twice, as a value for the store calls and as the item's folder name. Folder names
// are in upper case without braces, while QUuid's own text is in lower case.
const QUuid linkedItem = QUuid::fromString(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD"));
const QString linkedFolder = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD");

TEST_P(LinkedWriteTest, NeverWritesThroughTheLink)
{
    const LinkedWrite& c = GetParam();
    touch(outside("canary"), "canary");
    // Only the parent of the link is created. Creating the entry itself would make the link call
    // below fail, because it does not replace what exists.
    QDir().mkpath(QFileInfo(path(c.linkAt)).absolutePath());
    ASSERT_TRUE(QFile::link(c.linkIsFolder ? outside("") : outside("canary"), path(c.linkAt)));
    // Taken before the write, so a changed canary or a new file beside it both show as a
    // difference.
    const auto outsideBefore = snapshot(outside(""));

    LibraryStore store(QUrl::fromLocalFile(root()));
    LogCapture log;
    c.write(store, linkedItem);

    EXPECT_EQ(snapshot(outside("")), outsideBefore);
    if (c.logsFailure) {
        ASSERT_EQ(log.texts(category).size(), 1);
        EXPECT_TRUE(log.texts(category)[0].contains("symbolic link")) << log.texts(category)[0].toStdString();
    }
    // A linked file must have been replaced by a real one with new content. A linked item folder
    // offers no such place, so those cases leave this name empty and only the outside snapshot
    // counts.
    if (!c.written.isEmpty()) {
        // This has to be asked separately, since the isFile() check below is also true for a link
        // to a file.
        EXPECT_FALSE(isLink(path(c.written)));
        EXPECT_NE(read(path(c.written)), "canary");
        EXPECT_TRUE(QFileInfo(path(c.written)).isFile());
    }
}

// The first three cases link the file itself and expect a real file in its place. The last three
// link the item folder above it, where writing any file would land outside, so nothing may be
// written.
INSTANTIATE_TEST_SUITE_P(
    LinkInLibrary, LinkedWriteTest,
    ::testing::Values(
        LinkedWrite{"ManifestLink", "library.json", false,
                    [](LibraryStore& s, const QUuid&) { s.manifest().save({}); }, "library.json", false},
        LinkedWrite{"TranscriptLink", linkedFolder + "/transcript.json", false,
                    [](LibraryStore& s, const QUuid& id) { s.itemFiles().writeTranscript({{0, 1, "new"}}, id); },
                    linkedFolder + "/transcript.json", false},
        LinkedWrite{"SummaryLink", linkedFolder + "/summary.md", false,
                    [](LibraryStore& s, const QUuid& id) { s.itemFiles().writeSummary("new", id); }, linkedFolder + "/summary.md", false},
        LinkedWrite{"ItemFolderLinkForTranscript", linkedFolder, true,
                    [](LibraryStore& s, const QUuid& id) { s.itemFiles().writeTranscript({{0, 1, "new"}}, id); }, "", true},
        LinkedWrite{"ItemFolderLinkForSummary", linkedFolder, true,
                    [](LibraryStore& s, const QUuid& id) { s.itemFiles().writeSummary("new", id); }, "", true},
        LinkedWrite{"ItemFolderLinkForThumbnail", linkedFolder, true,
                    [](LibraryStore& s, const QUuid& id) {
                        // A real image is needed so that the link is what stops the write. The
                        // pixels are filled because a new QImage leaves them uninitialised.
                        QImage image(2, 2, QImage::Format_RGB32);
                        image.fill(Qt::red);
                        s.itemFiles().writeThumbnail(image, id);
                    },
                    "", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinkedAudio {
    const char* name;
    // Where the link sits. It may be the audio file itself or a folder above it, while audioPath
    // always names the file as the record stores it.
    QString linkAt;
    bool linkIsFolder;
    QString audioPath;
};

void PrintTo(const LinkedAudio& c, std::ostream* os)
{
    *os << c.name;
}

class LinkedAudioTest : public LibraryFolderSafetyTest, public ::testing::WithParamInterface<LinkedAudio>
{
};

TEST_P(LinkedAudioTest, IsNeitherReadNorRemovedThroughTheLink)
{
    const LinkedAudio& c = GetParam();
    touch(outside("a.m4a"), "outside audio");
    VideoItemRecord record = youtubeRecord();
    record.audioPath = c.audioPath;
    writeLibrary({record});
    // Media may already exist as a real folder, and a link can't be created over an existing name.
    // The other cases need the real folder as the link's parent.
    if (c.linkAt == "Media")
        QDir(path("Media")).removeRecursively();
    QDir().mkpath(QFileInfo(path(c.linkAt)).absolutePath());
    ASSERT_TRUE(QFile::link(c.linkIsFolder ? outside("") : outside("a.m4a"), path(c.linkAt)));
    const auto outsideBefore = snapshot(outside(""));

    VideoLibrary& lib = open();
    ASSERT_EQ(lib.items().size(), 1);
    // The record keeps its item but yields no audio, because its path leads out of the library.
    EXPECT_FALSE(lib.items()[0]->audioURL());
    EXPECT_EQ(lib.reclaimableAudioBytes(), 0);
    lib.reclaimDownloadedAudio();
    // The library already declines the path, so the call above never puts the store to the test.
    // Passing the linked path straight to the pruning code checks that it refuses by itself.
    LibraryStore(QUrl::fromLocalFile(root())).pruning().deleteArtifacts(record.id, QUrl::fromLocalFile(path(c.audioPath)));
    EXPECT_EQ(snapshot(outside("")), outsideBefore);
}

// In the second case Media/sub points to the outside folder, so Media/sub/a.m4a reaches
// outside/a.m4a although no part of the text looks unusual. Checking only the last component for a
// link would miss it.
INSTANTIATE_TEST_SUITE_P(LinkInLibrary, LinkedAudioTest,
                         ::testing::Values(LinkedAudio{"FileInMedia", "Media/a.m4a", false, "Media/a.m4a"},
                                           LinkedAudio{"FolderInMedia", "Media/sub", true, "Media/sub/a.m4a"},
                                           LinkedAudio{"MediaItself", "Media", true, "Media/a.m4a"}),
                         [](const auto& info) { return std::string(info.param.name); });

// MARK: - Stored audio paths that name no audio

struct StrayAudioPath {
    const char* name;
    QString audioPath; // %OTHER% stands for another item's folder
};

void PrintTo(const StrayAudioPath& c, std::ostream* os)
{
    *os << c.name;
}

class StrayAudioPathTest : public LibraryFolderSafetyTest, public ::testing::WithParamInterface<StrayAudioPath>
{
};

TEST_P(StrayAudioPathTest, RemovesNothingButTheItemsOwnFolderAndRealDownloads)
{
    VideoItemRecord other = youtubeRecord("other");
    other.audioPath = "Media/other.m4a";
    VideoItemRecord stray = youtubeRecord("stray");
    // The other item's id is made at run time, so the placeholder is filled in here.
    // "%OTHER%/transcript.json" becomes a path to a file that really exists and belongs to the
    // other item.
    stray.audioPath = QString(GetParam().audioPath).replace("%OTHER%", folderName(other.id));
    // The stray record is written first, which makes it items()[0] when it is deleted below.
    writeLibrary({stray, other});
    touch(path("Media/other.m4a"), "other audio");
    // A file that no record names. It would vanish if a stored path of Media or Media/sub were
    // removed as a folder.
    touch(path("Media/sub/deeper.m4a"), "deeper");
    touch(path("notes.txt"), "user notes");

    VideoLibrary& lib = open();
    auto expected = snapshot(root()); // as the opening left it
    // Only the other item's 11 bytes count. The stray path adds nothing, even where it names an
    // existing file or folder.
    EXPECT_EQ(lib.reclaimableAudioBytes(), QByteArray("other audio").size());
    lib.deleteItem(lib.items()[0]);
    // Goes past the library and hands the stray path to the store, which has to judge it without
    // help from the caller.
    LibraryStore(QUrl::fromLocalFile(root())).pruning().removeAudio(stray.id, QUrl::fromLocalFile(path(*stray.audioPath)));
    lib.reclaimDownloadedAudio();

    // keys() returns a list of its own, so entries can be removed from the map while looping.
    for (const QString& key : expected.keys()) {
        if (key.startsWith(folderName(stray.id)))
            expected.remove(key);
    }
    expected.remove("Media/other.m4a"); // the one real download, reclaimed
    // Deleting and reclaiming both rewrite the manifest, so its bytes differ. It is taken out of
    // both snapshots, and its existence and item count are checked separately.
    expected.remove("library.json");
    auto after = snapshot(root());
    after.remove("library.json");
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(QFileInfo::exists(path("library.json")));
    EXPECT_TRUE(QFileInfo::exists(path(folderName(other.id) + "/transcript.json")));
    EXPECT_EQ(read(path("notes.txt")), "user notes");
    EXPECT_EQ(manifestItems().size(), 1);
}

// The paths stay inside the library and contain no link, so neither of those checks would stop
// them. What rules them out is that each names a folder, or a file outside Media.
INSTANTIATE_TEST_SUITE_P(AudioPaths, StrayAudioPathTest,
                         ::testing::Values(StrayAudioPath{"MediaFolder", "Media"},
                                           StrayAudioPath{"MediaFolderWithSlash", "Media/"},
                                           StrayAudioPath{"FolderInMedia", "Media/sub"},
                                           StrayAudioPath{"Manifest", "library.json"},
                                           StrayAudioPath{"UserFileBesideTheManifest", "notes.txt"},
                                           StrayAudioPath{"AnotherItemsFolder", "%OTHER%"},
                                           StrayAudioPath{"AnotherItemsFile", "%OTHER%/transcript.json"},
                                           StrayAudioPath{"DotInsideMedia", "Media/."}),
                         [](const auto& info) { return std::string(info.param.name); });

// MARK: - Moving into a folder that holds the user's own files

enum class MoveEnd { full, cancelledAt30Percent, failing };

struct MoveCase {
    const char* name;
    // How the move is meant to end. The progress callback brings about the cancel or the failure
    // once 30 % is reached.
    MoveEnd end;
    // When true this outweighs the ending: the move has to be refused before the callback can
    // matter.
    bool destinationHoldsLibraryNames;
};

void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class MoveDestinationTest : public LibraryFolderSafetyTest, public ::testing::WithParamInterface<MoveCase>
{
};

TEST_P(MoveDestinationTest, LeavesTheUsersFilesThere)
{
    const MoveCase& c = GetParam();
    QList<VideoItemRecord> records;
    // Four files of 1000 bytes, filled with a, b, c and d. One of them is at most a quarter of the
    // bytes to copy, so the 30 % mark is not reached by a single file and the copy is well under
    // way when the callback acts.
    for (int i = 0; i < 4; ++i) {
        records.append(youtubeRecord(QString::number(i)));
        records.last().audioPath = QStringLiteral("Media/%1.m4a").arg(i);
    }
    writeLibrary(records);
    for (int i = 0; i < 4; ++i)
        touch(path(QStringLiteral("Media/%1.m4a").arg(i)), QByteArray(1000, 'a' + i));
    const QString destination = folder.filePath("Destination");
    touch(destination + "/Holiday.jpg", "photo");
    if (c.destinationHoldsLibraryNames) {
        // Three kinds of clash: a file with the name of one to be copied, another file in a Media
        // folder, and a file in a folder named after an item. Overwriting would lose the first and
        // third, and clearing up Media would lose the second.
        touch(destination + "/Media/0.m4a", "the user's own recording");
        touch(destination + "/Media/mine.m4a", "another of theirs");
        touch(destination + "/" + folderName(records[1].id) + "/transcript.json", "their file");
    }
    const auto destinationBefore = snapshot(destination);
    const auto libraryBefore = snapshot(root());

    std::stop_source stop;
    // Item files are copied after "Media", so changing them once 30 % is copied
    // fails their verification.
    auto progress = [&](double fraction) {
        // The stop is requested from inside the copy, so files already written have to be taken
        // back.
        if (c.end == MoveEnd::cancelledAt30Percent && fraction >= 0.3)
            stop.request_stop();
        if (c.end == MoveEnd::failing && fraction >= 0.3) {
            for (const VideoItemRecord& record : records)
                touch(path(folderName(record.id) + "/transcript.json"), "changed after listing");
        }
    };
    std::exception_ptr error;
    try {
        LibraryLocation::migrate(root(), destination, progress, stop.get_token());
    } catch (...) {
        error = std::current_exception();
    }

    // The type of the exception matters here. Even in the cancelling and failing cases it has to
    // be the refusal, which shows that the destination was judged before any copying.
    if (c.destinationHoldsLibraryNames) {
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const RelocationError& refusal) {
            EXPECT_EQ(refusal.kind(), RelocationError::Case::destinationHoldsLibraryFiles);
        } catch (...) {
            FAIL() << "expected a refusal before anything is copied";
        }
    }
    const bool moved = !error;
    // Of the six cases only a full move beside unrelated files succeeds.
    EXPECT_EQ(moved, !c.destinationHoldsLibraryNames && c.end == MoveEnd::full);
    if (moved) {
        auto after = snapshot(destination);
        // Goes through the earlier files only, since the library's own have been added. A missing
        // file would read as empty and differ from the photo's bytes.
        for (auto it = destinationBefore.cbegin(); it != destinationBefore.cend(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(read(destination + "/Media/2.m4a"), QByteArray(1000, 'c'));
    } else {
        // Equality in full: nothing of the copy may remain, and nothing that was there may be
        // missing.
        EXPECT_EQ(snapshot(destination), destinationBefore);
        // The failing case rewrites the transcripts in the source by itself, so the library can't
        // equal its earlier snapshot there.
        if (c.end != MoveEnd::failing) {
            EXPECT_EQ(snapshot(root()), libraryBefore);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MoveDestinationTest,
    ::testing::Values(MoveCase{"FullIntoLibraryNames", MoveEnd::full, true},
                      MoveCase{"CancelledIntoLibraryNames", MoveEnd::cancelledAt30Percent, true},
                      MoveCase{"FailingIntoLibraryNames", MoveEnd::failing, true},
                      MoveCase{"FullBesideOtherFiles", MoveEnd::full, false},
                      MoveCase{"CancelledBesideOtherFiles", MoveEnd::cancelledAt30Percent, false},
                      MoveCase{"FailingBesideOtherFiles", MoveEnd::failing, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryFolderSafetyTest, PlanningRefusesADestinationHoldingLibraryNames)
{
    const VideoItemRecord record = writeOneItem();
    struct Case {
        const char* name;
        QString entry;
    };
    // The second name is a fresh id that no record has, and a plain file at that. The form of the
    // name is enough for a refusal, whether or not this library owns such an item.
    const Case cases[] = {{"a Media folder", "Media/x"},
                          {"an item's name", folderName(QUuid::createUuid())},
                          {"a kept manifest", "library.json.refused"}};
    for (const Case& c : cases) {
        // Each case gets its own destination, so the single entry in it is what decides.
        const QString destination = folder.filePath(QStringLiteral("Destination %1").arg(c.name));
        touch(destination + "/" + c.entry);
        VideoLibrary& lib = open();
        try {
            lib.planRelocation(QUrl::fromLocalFile(destination));
            // Reports the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << " was not refused";
        } catch (const RelocationError& error) {
            EXPECT_EQ(error.kind(), RelocationError::Case::destinationHoldsLibraryFiles) << c.name;
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
}

// MARK: - A move carries the kept manifest

TEST_F(LibraryFolderSafetyTest, MoveCarriesTheKeptManifestAndItsItems)
{
    const VideoItemRecord current = writeOneItem();
    // Neither manifest lists this id, as the kept one has an empty item list. The folder still has
    // to outlive the opening, which may prune, and then travel with the move.
    const QString oldItem = folderName(QUuid::createUuid());
    touch(path("library.json.refused"), R"({"schemaVersion": 2, "items": []})");
    touch(path(oldItem + "/summary.md"), "from the refused manifest");
    const QString destination = folder.filePath("Moved");
    QDir().mkpath(destination);

    VideoLibrary& lib = open();
    // Stops the test if the move fails, since the checks below describe the destination as a
    // complete library.
    ASSERT_NO_THROW(waitForTask(lib.startRelocation(lib.planRelocation(QUrl::fromLocalFile(destination)))));
    ASSERT_EQ(lib.rootURL(), QUrl::fromLocalFile(destination));

    EXPECT_EQ(read(destination + "/library.json.refused"), R"({"schemaVersion": 2, "items": []})");
    EXPECT_EQ(read(destination + "/" + oldItem + "/summary.md"), "from the refused manifest");
    EXPECT_FALSE(QFileInfo::exists(path("library.json.refused")));
    // The kept manifest is carried as a file only. Nothing from it may show up as an item.
    ASSERT_EQ(lib.items().size(), 1);
    EXPECT_EQ(lib.items()[0]->id(), current.id);
}

// MARK: - Leftovers of a save that was killed, and names that are not ids

TEST_F(LibraryFolderSafetyTest, LeftoverOfAKilledSaveGoesAtTheNextStart)
{
    writeOneItem();
    // A manifest cut off in the middle, under the temporary name that a save uses until it is
    // finished.
    touch(path("library.json.skimwell-partial-aB3xQ9"), "{\"schemaVersion\": 1, \"ite");
    // These two share the manifest's name as a prefix, so removing everything that starts with
    // library.json would take them along.
    touch(path("library.json.refused"), "kept");
    touch(path("library.json.notes.txt"), "the user's");

    start();

    EXPECT_FALSE(QFileInfo::exists(path("library.json.skimwell-partial-aB3xQ9")));
    EXPECT_EQ(read(path("library.json.refused")), "kept");
    EXPECT_EQ(read(path("library.json.notes.txt")), "the user's");
}

// Names that merely look like a temporary file are the user's: six letters
// after the dot are a "backup" as often as a leftover.
TEST_F(LibraryFolderSafetyTest, OnlyTheSavesOwnTemporaryFilesAreRemoved)
{
    writeOneItem();
    // Each name misses the pattern in one place: no marker at all, six letters without the marker,
    // the marker without letters, an extra ending, and the marker after a file other than the
    // manifest.
    const QStringList usersFiles{"library.json.backup", "library.json.aB3xQ9", "library.json.skimwell-partial-",
                                 "library.json.skimwell-partial-aB3xQ9.old", "summary.md.skimwell-partial-aB3xQ9"};
    for (const QString& name : usersFiles)
        touch(path(name), "the user's");

    start();

    for (const QString& name : usersFiles)
        EXPECT_EQ(read(path(name)), "the user's") << name.toStdString();
}

TEST_F(LibraryFolderSafetyTest, AnIdWithATrailingNewlineIsNoId)
{
    const VideoItemRecord record = writeOneItem();
    // In many pattern languages "$" also matches just before a final newline, so a check written
    // that way would take this name for an id.
    const QString name = folderName(QUuid::createUuid()) + "\n";
    touch(path(name + "/notes.txt"), "the user's");
    // Starts from a record that decodes and changes only its id, so the newline is the one reason
    // left for the refusal below.
    QJsonObject withNewline = manifestItems()[0].toObject();
    withNewline["id"] = folderName(QUuid::createUuid()) + "\n";

    // If the name passed for an id, the folder would belong to no record and pruning would delete
    // it with the user's file inside.
    start();

    EXPECT_EQ(read(path(name + "/notes.txt")), "the user's");
    EXPECT_FALSE(RecordReader<QtJsonValue>::record(QtJsonValue(withNewline)));
    // The move uses the same rule: a name that is no id is not among the entries it carries, so
    // the folder stays behind untouched.
    EXPECT_FALSE(LibraryLocation::migrationEntries(root()).contains(name));
}

} // namespace
