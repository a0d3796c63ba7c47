/*
 * Drives a library folder's change of place from end to end: plan a destination, run or cancel the
 * copy, then check what lies on disk, what the open library shows and which folder the settings
 * remember. Most tests lay out files under root() before calling open(), because the library reads
 * its folder at that point. Moves go through planRelocation and startRelocation, whose task has to
 * be waited for before results are checked. Tests that need to act at an exact point of the copy
 * call the LibraryLocation functions directly and use the progress callback as their hook.
 */
#include "library/VideoLibraryTestFixture.h"

#include "library/folder/LibraryMigration.h"
#include "platform/files/FileError.h"
#include "platform/tasks/CancellationError.h"
#include "support/FolderFaults.h"
#include "support/LogCapture.h"
#include "support/WaitForTask.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <unistd.h>

namespace {

using Case = RelocationError::Case;

class LibraryFolderRelocationTest : public VideoLibraryTestFixture
{
protected:
    // Turns the outcome of planning into a value that a table can compare: nullopt means a plan
    // was made, and the plan itself is dropped. An exception other than RelocationError passes
    // through and fails the test.
    static std::optional<Case> refusal(const VideoLibrary& lib, const QString& destination)
    {
        try {
            lib.planRelocation(QUrl::fromLocalFile(destination));
            return std::nullopt;
        } catch (const RelocationError& error) {
            return error.kind();
        }
    }
    std::exception_ptr runRelocation(const RelocationPlan& plan) { return runRelocation(*library, plan); }
    // Waits for the move to end and hands back whatever it threw, so a null pointer means success.
    // The library is a parameter because one test moves a library of its own instead of the
    // fixture's.
    static std::exception_ptr runRelocation(VideoLibrary& lib, const RelocationPlan& plan)
    {
        try {
            waitForTask(lib.startRelocation(plan));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // A file that can't be opened reads as empty, just like an empty one. Comparing with non-empty
    // text therefore also proves that the file exists.
    QByteArray read(const QString& file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(LibraryFolderRelocationTest, PlanningRefusalsComeInOrder)
{
    QDir().mkpath(folder.filePath("library2"));
    QDir().mkpath(path("inside"));
    touch(folder.filePath("a-file"));
    VideoLibrary& lib = open();

    struct Row {
        QString destination;
        std::optional<Case> expected;
    };
    // The two spellings of root(), with "/" and with "/.", have to count as the same folder, so
    // comparing the raw strings would not be enough. The last row is the one that planning
    // accepts.
    const Row rows[] = {
        {folder.filePath("a-file"), Case::notAFolder},
        {folder.filePath("missing"), Case::notAFolder},
        {root() + "/", Case::sameFolder},
        {root() + "/.", Case::sameFolder},
        {path("inside"), Case::insideLibrary},
        {folder.path(), Case::containsLibrary},
        {folder.filePath("library2"), std::nullopt},
    };
    // All rows use the same open library, so a refused plan must leave nothing behind that alters
    // the answer for the next row.
    for (const Row& row : rows)
        EXPECT_EQ(refusal(lib, row.destination), row.expected) << row.destination.toStdString();

    // The new link leaves an item in progress. The missing folder gave notAFolder in the table
    // above, so getting busy for it now shows that the busy check comes before any look at the
    // destination.
    ASSERT_TRUE(lib.addLink("https://youtu.be/abc"));
    EXPECT_EQ(refusal(lib, folder.filePath("missing")), Case::busy);
}

TEST_F(LibraryFolderRelocationTest, PlanningWithoutALibraryFolderIsRefusedFirst)
{
    // The folder has to be gone before open(). The destination is missing too, which alone would
    // give notAFolder, so the expected answer proves which check runs first.
    QDir(root()).removeRecursively();
    VideoLibrary& lib = open();
    EXPECT_EQ(refusal(lib, folder.filePath("missing")), Case::rootUnavailable);
}

TEST_F(LibraryFolderRelocationTest, PlansCountPersistedItemsAndMeasureTheFolder)
{
    writeLibrary({youtubeRecord("a"), youtubeRecord("b")});
    const QString other = folder.filePath("other");
    QDir().mkpath(other);
    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.addLink("https://youtu.be/new")); // not persisted
    // The added link stands first in the list. Marking it failed ends the busy state, which would
    // otherwise refuse the plan, yet keeps it in the list: three items are shown while the plan
    // counts the two from the manifest.
    lib.items()[0]->setStage(VideoItem::Stage::failed(ProcessingStep::download, "x"));

    // The destination is given with a trailing slash and the plan must hold it without one.
    const RelocationPlan move = lib.planRelocation(QUrl::fromLocalFile(other + "/"));
    EXPECT_EQ(move.destination, QUrl::fromLocalFile(other));
    EXPECT_EQ(move.itemCount, 2);
    EXPECT_EQ(move.totalBytes, LibraryLocation::folderSize(QUrl::fromLocalFile(root())));
    // The expected size above comes from the library's own measuring function, so two zeros would
    // agree. This line rules that out.
    EXPECT_GT(move.totalBytes, 0);
    EXPECT_FALSE(move.adoptExisting);

    // A manifest at the destination turns the plan from a copy into an adoption. The item count
    // still describes the library being left, not the one found there.
    touch(other + "/library.json", "{}");
    const RelocationPlan adopt = lib.planRelocation(QUrl::fromLocalFile(other));
    EXPECT_TRUE(adopt.adoptExisting);
    EXPECT_EQ(adopt.itemCount, 2);
}

// A check of the mark that has no answer is no proof that a folder holding a
// manifest is a library: a move neither adopts it nor cleans it.
TEST_F(LibraryFolderRelocationTest, AFolderWhoseMarkCannotBeCheckedIsNeitherAdoptedNorCleaned)
{
    writeLibrary({youtubeRecord("a")});
    const QString other = folder.filePath("other");
    QDir().mkpath(other);
    touch(other + "/library.json", "{\"left\": true}");
    // The marker really is there, so the failing check decides the outcome and not a missing mark.
    touch(other + "/" + LibraryLocation::unfinishedCopyMarker, "");
    VideoLibrary& lib = open();
    // The faults object lives for one pass, so each error number is tried by itself and the checks
    // after the loop run without it.
    for (const int error : {EIO, EACCES}) {
        FolderFaults faults;
        faults.failChecks(other, error);
        EXPECT_EQ(LibraryLocation::moveMark(other), LibraryLocation::MoveMark::unknown);
        // Planning does not refuse here, it merely declines to adopt. The copy is what refuses,
        // and it must do so before removing the manifest already there.
        EXPECT_FALSE(lib.planRelocation(QUrl::fromLocalFile(other)).adoptExisting) << error;
        EXPECT_THROW(LibraryLocation::copyLibrary(root(), other, [](double) {}, {}), RelocationError) << error;
    }
    EXPECT_TRUE(QFile::exists(other + "/library.json"));
    EXPECT_EQ(lib.rootURL(), QUrl::fromLocalFile(root()));
}

TEST_F(LibraryFolderRelocationTest, ErrorMessages)
{
    EXPECT_EQ(RelocationError(Case::busy).message(), "Wait for the current item to finish.");
    EXPECT_EQ(RelocationError(Case::noLibraryAtLocation).message(), "That folder doesn't contain a Skimwell library.");
    // Sizes are shown in decimal units: 2500000 / 1000000 gives 2.5 MB, where dividing by 1048576
    // would give about 2.4.
    EXPECT_TRUE(RelocationError(Case::insufficientSpace, 2500000).message().startsWith(
        "Not enough free space there — the library needs 2.5 MB"));
    EXPECT_EQ(LibraryLocation::MigrationError("Media/a.m4a").message(),
              "The copy could not be verified (Media/a.m4a). Nothing was moved — your library is untouched.");
}

TEST_F(LibraryFolderRelocationTest, MovingCopiesVerifiesRemovesAndSwitches)
{
    VideoItemRecord record = youtubeRecord();
    record.audioPath = "Media/a.m4a";
    writeLibrary({record});
    touch(path("Media/a.m4a"), "audio bytes");
    // A hidden file in an item folder is part of the library. A listing that skips dot files would
    // lose it once the source is removed.
    touch(path(folderName(record.id) + "/.hidden"), "h");
    // This folder belongs to neither the manifest, Media nor an item, so it must be neither copied
    // nor deleted.
    touch(path("notes/keep.txt"), "unrelated");
    const QString destination = folder.filePath("Moved");
    QDir().mkpath(destination);

    VideoLibrary& lib = open();
    QSignalSpy progress(&lib, &VideoLibrary::migrationProgressChanged);
    const RelocationPlan plan = lib.planRelocation(QUrl::fromLocalFile(destination));
    EXPECT_EQ(runRelocation(plan), nullptr);

    EXPECT_EQ(read(destination + "/Media/a.m4a"), "audio bytes");
    EXPECT_TRUE(QFileInfo::exists(destination + "/library.json"));
    EXPECT_TRUE(QFileInfo::exists(destination + "/" + folderName(record.id) + "/.hidden"));
    EXPECT_FALSE(QFileInfo::exists(destination + "/notes"));
    EXPECT_FALSE(QFileInfo::exists(path("library.json")));
    EXPECT_FALSE(QFileInfo::exists(path("Media")));
    EXPECT_FALSE(QFileInfo::exists(path(folderName(record.id))));
    EXPECT_EQ(read(path("notes/keep.txt")), "unrelated");

    EXPECT_EQ(lib.rootURL(), QUrl::fromLocalFile(destination));
    ASSERT_EQ(lib.items().size(), 1);
    // The manifest holds the audio path relative to the library folder, so the same record now
    // resolves inside the destination.
    EXPECT_EQ(lib.items()[0]->audioURL(), QUrl::fromLocalFile(destination + "/Media/a.m4a"));
    EXPECT_FALSE(lib.migrationProgress());
    EXPECT_GE(progress.count(), 2); // 0 at the start, absent at the end
    EXPECT_EQ(SettingsStore::shared().value("libraryRootPath").toString(), destination);
}

// Where the library folder is lives in the settings the library is given,
// not in the application's shared store (which names root() here).
TEST_F(LibraryFolderRelocationTest, TheFolderIsFoundAndRememberedInTheSettingsTheLibraryIsGiven)
{
    SettingsStore store(folder.filePath("own-settings.json"));
    const QString first = folder.filePath("First");
    const QString second = folder.filePath("Second");
    QDir().mkpath(first);
    QDir().mkpath(second);
    // The folder has to be remembered before the library is constructed, since the constructor is
    // what looks it up.
    LibraryLocation::rememberRoot(store, QUrl::fromLocalFile(first));
    AppSettings own(store);

    VideoLibrary lib(own, std::make_unique<ScriptedPipelineRunner>());
    EXPECT_EQ(lib.rootURL(), QUrl::fromLocalFile(first));
    EXPECT_EQ(runRelocation(lib, lib.planRelocation(QUrl::fromLocalFile(second))), nullptr);
    EXPECT_EQ(lib.rootURL(), QUrl::fromLocalFile(second));
    EXPECT_EQ(store.value(LibraryLocation::rootPathKey).toString(), second);
    // The move wrote its new folder to the given store, and the shared one must still name the
    // fixture's folder.
    EXPECT_EQ(SettingsStore::shared().value(LibraryLocation::rootPathKey).toString(), root());
}

TEST_F(LibraryFolderRelocationTest, LibraryWithoutFilesStillSwitches)
{
    const QString destination = folder.filePath("Empty");
    QDir().mkpath(destination);
    VideoLibrary& lib = open();
    EXPECT_EQ(runRelocation(lib.planRelocation(QUrl::fromLocalFile(destination))), nullptr);
    // There is no audio to copy, yet the new folder still has to end up with its Media folder.
    EXPECT_TRUE(QFileInfo(destination + "/Media").isDir());
    EXPECT_FALSE(QFileInfo::exists(path("Media")));
    EXPECT_EQ(lib.rootURL(), QUrl::fromLocalFile(destination));
}

TEST_F(LibraryFolderRelocationTest, CancellingBeforeTheFirstFileLeavesTheLibraryWhereItWas)
{
    writeLibrary({youtubeRecord()});
    const QString destination = folder.filePath("Moved");
    QDir().mkpath(destination);
    VideoLibrary& lib = open();
    const RelocationPlan plan = lib.planRelocation(QUrl::fromLocalFile(destination));
    auto task = lib.startRelocation(plan);
    // The cancel comes straight after the start, before waitForTask lets the move go on. Before
    // the start there would be nothing to cancel.
    lib.cancelRelocation();
    std::exception_ptr error;
    try {
        waitForTask(std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_TRUE(isCancellation(error));
    EXPECT_FALSE(lib.migrationProgress());
    EXPECT_EQ(lib.rootURL(), QUrl::fromLocalFile(root()));
    EXPECT_TRUE(QFileInfo::exists(path("library.json")));
    EXPECT_TRUE(QDir(destination).isEmpty());
}

TEST_F(LibraryFolderRelocationTest, MigrationUndoesItselfWhenCancelledMidway)
{
    VideoItemRecord record = youtubeRecord();
    writeLibrary({record});
    touch(path("Media/a.m4a"), "a");
    const QString destination = folder.filePath("Moved");
    QDir().mkpath(destination);
    touch(destination + "/untouched.txt");
    std::stop_source stop;
    int reports = 0;
    // Asks for the stop from inside the first report, when one step is done and others remain. A
    // count of exactly one afterwards shows that the copy took no further step.
    auto cancelAfterFirst = [&](double) {
        if (++reports == 1)
            stop.request_stop();
    };
    EXPECT_THROW(LibraryLocation::migrate(root(), destination, cancelAfterFirst, stop.get_token()), CancellationError);
    EXPECT_EQ(reports, 1);
    // The filter includes hidden entries, so a leftover whose name starts with a dot would show up
    // as well. The file that was there before the move is the only one allowed to remain.
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"untouched.txt"});
    EXPECT_TRUE(QFileInfo::exists(path("library.json")));
    EXPECT_TRUE(QFileInfo::exists(path("Media/a.m4a")));
}

TEST_F(LibraryFolderRelocationTest, AFileThatChangesDuringTheCopyFailsVerification)
{
    touch(path("library.json"), "{}");
    touch(path("Media/a.m4a"), "a");
    const QString destination = folder.filePath("Moved");
    QDir().mkpath(destination);
    // Each report rewrites the source audio, which grows from 1 byte to 19 after the move has
    // listed it.
    auto grow = [&](double) { touch(path("Media/a.m4a"), "grown after listing"); };
    try {
        LibraryLocation::migrate(root(), destination, grow, {});
        FAIL() << "the move should not verify";
    } catch (const LibraryLocation::MigrationError& error) {
        // The error names the file by its path relative to the library folder.
        EXPECT_EQ(error.detail(), "Media/a.m4a");
    }
    EXPECT_TRUE(QDir(destination).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path("library.json")));
}

// The copy is what the library becomes, so while it runs the library takes
// no change it would lose: a star set or an item added in the main window
// during the copy is refused, and what the library shows then is what it
// has after the move.
TEST_F(LibraryFolderRelocationTest, ChangesThatTheMoveWouldLoseAreRefusedWhileItRuns)
{
    const VideoItemRecord record = youtubeRecord();
    writeLibrary({record});
    touch(path("Media/a.m4a"), QByteArray(256 * 1024, 'a'));
    const QString destination = folder.filePath("Moved");
    QDir().mkpath(destination);
    VideoLibrary& lib = open();
    const RelocationPlan plan = lib.planRelocation(QUrl::fromLocalFile(destination));

    auto task = lib.startRelocation(plan);
    ASSERT_TRUE(lib.isRelocating());
    // This call and the two changes below are refused without an exception, so their effect has to
    // be read from the library's state. Only planning a second move throws.
    lib.toggleStar(*lib.items()[0]);
    const bool starredDuringTheMove = lib.items()[0]->isStarred();
    EXPECT_FALSE(lib.addLink("https://youtu.be/during"));
    lib.deleteItem(lib.items()[0]);
    EXPECT_EQ(lib.items().size(), 1);
    EXPECT_THROW(lib.planRelocation(QUrl::fromLocalFile(folder.filePath("Elsewhere"))), RelocationError);
    // Only the move switches folders while it runs.
    const QString another = folder.filePath("Another");
    // A real library is saved here so that the reconnect below can't be turned down for want of a
    // manifest. The running move is the only reason left.
    LibraryStore(QUrl::fromLocalFile(another)).manifest().save({});
    lib.reconnectLibrary(QUrl::fromLocalFile(another));
    lib.useDefaultLocation();
    EXPECT_EQ(lib.rootURL(), QUrl::fromLocalFile(root()));
    waitForTask(std::move(task));

    EXPECT_FALSE(lib.isRelocating());
    EXPECT_EQ(lib.rootURL(), QUrl::fromLocalFile(destination));
    ASSERT_EQ(lib.items().size(), 1);
    EXPECT_EQ(lib.items()[0]->id(), record.id);
    EXPECT_EQ(lib.items()[0]->isStarred(), starredDuringTheMove);
    EXPECT_FALSE(starredDuringTheMove);
    // After the move the library takes changes again, in its new folder.
    lib.toggleStar(*lib.items()[0]);
    // Writes out pending changes now, because the next line reads the manifest from disk.
    lib.flushSaves();
    EXPECT_TRUE(read(destination + "/library.json").contains("isStarred"));
}

TEST_F(LibraryFolderRelocationTest, ReconnectAndDefaultFolder)
{
    QDir(root()).removeRecursively();
    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.isRootUnavailable());

    const QString empty = folder.filePath("NoLibrary");
    QDir().mkpath(empty);
    try {
        lib.reconnectLibrary(QUrl::fromLocalFile(empty));
        FAIL() << "a folder without library.json is refused";
    } catch (const RelocationError& error) {
        EXPECT_EQ(error.kind(), Case::noLibraryAtLocation);
    }
    // A refused reconnect must leave the library as it was, still without a folder.
    EXPECT_TRUE(lib.isRootUnavailable());

    const QString found = folder.filePath("Found");
    QDir().mkpath(found);
    // Saving an empty list writes a library.json, and a manifest without items is enough for a
    // folder to count as a library.
    LibraryStore(QUrl::fromLocalFile(found)).manifest().save({});
    // The spy is created after the refused attempt, so the single signal expected belongs to the
    // reconnect that works.
    QSignalSpy unavailable(&lib, &VideoLibrary::rootUnavailablePathChanged);
    lib.reconnectLibrary(QUrl::fromLocalFile(found));
    EXPECT_FALSE(lib.isRootUnavailable());
    EXPECT_EQ(unavailable.count(), 1);
    EXPECT_EQ(lib.rootURL(), QUrl::fromLocalFile(found));
    EXPECT_EQ(SettingsStore::shared().value("libraryRootPath").toString(), found);

    lib.useDefaultLocation();
    EXPECT_TRUE(lib.isDefaultLocation());
    // Going back to the default removes the stored location instead of writing the default path
    // into it.
    EXPECT_FALSE(SettingsStore::shared().contains("libraryRootPath"));
    EXPECT_FALSE(SettingsStore::shared().contains("libraryRootBookmark"));
}

TEST_F(LibraryFolderRelocationTest, AdoptingSwitchesWithoutCopyingAndWaitsWhileBusy)
{
    const QString other = folder.filePath("Other");
    VideoItemRecord theirs = youtubeRecord("theirs");
    {
        LibraryStore store(QUrl::fromLocalFile(other));
        store.manifest().save({theirs});
        store.itemFiles().writeTranscript({}, theirs.id);
    }
    writeLibrary({youtubeRecord("mine")});
    VideoLibrary& lib = open();
    ASSERT_TRUE(lib.addLink("https://youtu.be/busy"));
    // While an item is in progress the adoption is ignored without an exception, so the unchanged
    // folder is the only sign.
    lib.adoptExistingLibrary(QUrl::fromLocalFile(other));
    EXPECT_EQ(lib.rootURL(), QUrl::fromLocalFile(root()));

    lib.items()[0]->setStage(VideoItem::Stage::failed(ProcessingStep::download, "x"));
    // The selected item exists only in the library being left, so the switch has to clear the
    // selection.
    lib.setSelectedItemID(lib.items()[0]->id());
    lib.adoptExistingLibrary(QUrl::fromLocalFile(other));
    EXPECT_EQ(lib.rootURL(), QUrl::fromLocalFile(other));
    ASSERT_EQ(lib.items().size(), 1);
    EXPECT_EQ(lib.items()[0]->title(), "theirs");
    EXPECT_FALSE(lib.selectedItemID());
    EXPECT_TRUE(QFileInfo::exists(path("library.json"))); // the old folder stays as it was
}

TEST_F(LibraryFolderRelocationTest, ReclaimingDeletesOnlyDownloadedAudio)
{
    VideoItemRecord downloaded = youtubeRecord();
    downloaded.audioPath = "Media/talk.m4a";
    // This file lies inside the library folder but outside Media, and its record is a local one.
    // Being under root() must not make it count as a download.
    const QString usersFile = path("My recordings/mine.m4a");
    touch(usersFile, "the user's own file");
    writeLibrary({downloaded, localRecord(usersFile)});
    touch(path("Media/talk.m4a"), "12345");
    touch(path("Media/legacy.mp3"), "123");
    // The legacy file belongs to no record. Its name in this setting is what marks it as
    // reclaimable.
    SettingsStore::shared().setValue("legacyMediaFilenames", QStringList{"legacy.mp3"});
    VideoLibrary& lib = open();

    // 5 bytes for talk.m4a and 3 for legacy.mp3 make 8. The user's file adds nothing.
    EXPECT_EQ(lib.reclaimableAudioBytes(), 8);
    lib.reclaimDownloadedAudio();
    EXPECT_FALSE(QFileInfo::exists(path("Media/talk.m4a")));
    EXPECT_FALSE(QFileInfo::exists(path("Media/legacy.mp3")));
    EXPECT_TRUE(QFileInfo::exists(usersFile));
    EXPECT_FALSE(lib.items()[0]->audioURL());
    EXPECT_EQ(lib.items()[1]->audioURL(), QUrl::fromLocalFile(usersFile));
    EXPECT_FALSE(manifestItems()[0].toObject().contains("audioPath"));
    EXPECT_FALSE(SettingsStore::shared().contains("legacyMediaFilenames"));
    EXPECT_EQ(lib.reclaimableAudioBytes(), 0);
}

} // namespace
