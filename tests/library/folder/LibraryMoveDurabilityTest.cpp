// Moving files never loses one: not a name that is not UTF-8, not a file
// that came in meanwhile, not a download when the process is killed at any
// step, not on a full disk, and no original goes before its copy is on disk.
// Child processes run with a preloaded shim that traces their file calls or
// kills them at a chosen one; small tmpfs mounts give another file system.

#include "library/folder/LibraryLocation.h"
#include "library/folder/LibraryMigration.h"
#include "library/folder/LibraryRelocation.h"
#include "library/folder/LibraryStore.h"
#include "library/settings/AppSettings.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileError.h"
#include "platform/files/FileName.h"
#include "support/ChildTestRun.h"
#include "support/FileContents.h"
#include "support/LogCapture.h"
#include "support/ScriptedPipelineRunner.h"
#include "support/TmpfsMount.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files by the bytes of their paths, so names that are not UTF-8 stay what they are.
void writeBytes(const QByteArray& path, const QByteArray& content)
{
    // The folders too by their bytes.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    // The results of mkdir are ignored, since most of the folders exist already; one that could
    // not be made shows up here, as an open that fails. O_TRUNC lets a test write the same path
    // twice and find only the later content.
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An ASSERT returns from this helper only, so the test that called it goes on with the failure
    // recorded.
    ASSERT_GE(file, 0) << path.constData();
    // A short write counts as a failure too, because the number of bytes written has to equal the
    // size of the content.
    ASSERT_EQ(::write(file, content.constData(), std::size_t(content.size())), content.size());
    ::close(file);
}

// A file that cannot be read gives no value. An empty optional never equals a string, so a
// comparison with the expected content fails for a missing file just as it does for a wrong one.
std::optional<QByteArray> readBytes(const QByteArray& path)
{
    return readBytesAt(path);
}

// Looks at the entry itself and does not follow a symbolic link, so a link that leads nowhere
// still counts as there. Any error of lstat counts as absent.
bool exists(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

// Meant for paths that are proper text, such as those below the temporary folder. Names that are
// not UTF-8 are appended afterwards as raw bytes, because a trip through QString could change
// them.
QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

const QByteArray itemFolder = "0F3C6B9E-5D7A-4C1B-9E2F-1A2B3C4D5E6F";

// Gives each test a temporary folder of its own with two neighbours, "Library" as the source and
// "Moved" as the destination. The fixtures derived from it add "config" and "data", which stand in
// for the user's folders in the child processes.
class LibraryMoveDurabilityTest : public ::testing::Test
{
protected:
    QByteArray root() const { return bytes(folder.filePath("Library")); }
    QByteArray destination() const { return bytes(folder.filePath("Moved")); }

    /// A library whose item and download have names that are not UTF-8.
    void writeLibrary()
    {
        // The manifest lists no items although an item folder and two downloads lie beside it. A
        // move therefore has to carry what the manifest does not mention, and pruning has to see
        // both downloads as orphans.
        writeBytes(root() + "/library.json", R"({"items": [], "schemaVersion": 1})");
        writeBytes(root() + "/" + itemFolder + "/transcript.json", "[]");
        // The byte 0xff occurs nowhere in valid UTF-8. In the download's name below, 0xe9 would
        // have to be followed by continuation bytes but a dot comes next, so that name is invalid
        // as well.
        writeBytes(root() + "/" + itemFolder + "/notes-\xff.txt", "notes");
        writeBytes(root() + "/Media/caf\xe9.m4a", "latin-1 audio");
        writeBytes(root() + "/Media/plain.m4a", "plain audio");
    }
    // Holds only for a library laid by writeLibrary. It asks that the entries inside the old
    // folder are gone and says nothing about the old folder itself.
    void expectMoved()
    {
        EXPECT_EQ(readBytes(destination() + "/" + itemFolder + "/notes-\xff.txt"), "notes");
        EXPECT_EQ(readBytes(destination() + "/Media/caf\xe9.m4a"), "latin-1 audio");
        EXPECT_EQ(readBytes(destination() + "/Media/plain.m4a"), "plain audio");
        EXPECT_FALSE(exists(root() + "/Media"));
        EXPECT_FALSE(exists(root() + "/" + itemFolder));
        EXPECT_FALSE(exists(root() + "/library.json"));
    }
    // Runs the move in the test's own process, without the shim. A FileError passes through to the
    // caller, which the full-disk test relies on.
    void migrate(const std::function<void(double)>& progress = [](double) {})
    {
        LibraryLocation::migrate(QFile::decodeName(root()), QFile::decodeName(destination()), progress, {});
    }

    // Deletes itself with everything below it when the fixture is destroyed, so no test sees the
    // files of another.
    QTemporaryDir folder;
};

TEST_F(LibraryMoveDurabilityTest, NamesThatAreNotUtf8MoveWithTheirBytes)
{
    writeLibrary();
    QDir().mkpath(folder.filePath("Moved"));
    migrate();
    expectMoved();
}

// A file that comes into the old folder while the copy runs was not copied,
// so it stays, and the entry that holds it is logged with the real reason.
TEST_F(LibraryMoveDurabilityTest, OnlyWhatWasCopiedAndVerifiedIsRemoved)
{
    writeLibrary();
    QDir().mkpath(folder.filePath("Moved"));
    bool added = false;
    LogCapture log;
    // The progress callback runs in the middle of the copy, which makes it the place to slip a
    // file in at a known moment.
    migrate([&](double) {
        // std::exchange returns the old value, so the first call sees false and writes the file,
        // and each later call sees true and does nothing.
        if (!std::exchange(added, true))
            writeBytes(root() + "/Media/late.m4a", "came in meanwhile");
    });
    EXPECT_EQ(readBytes(root() + "/Media/late.m4a"), "came in meanwhile");
    // The neighbour in the same folder was copied and is removed. Removal goes by single files, so
    // one newcomer does not keep the whole of Media back.
    EXPECT_FALSE(exists(root() + "/Media/plain.m4a"));
    EXPECT_EQ(readBytes(destination() + "/Media/plain.m4a"), "plain audio");
    // The whole list is compared, so the item folder and the manifest must have been removed
    // without a message of their own.
    EXPECT_EQ(log.texts("Skimwell.LibraryLocation"),
              QStringList{"Could not remove original Media after migration: Directory not empty"});
}

TEST_F(LibraryMoveDurabilityTest, MovesOntoAnotherFileSystem)
{
    writeLibrary();
    // A rename cannot cross from one file system to another, so this mount at the destination
    // leaves copying as the only way. Its 4 MiB are far more than the few bytes of the library.
    const TmpfsMount mount(folder.filePath("Moved"), 4 << 20);
    if (!mount.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    migrate();
    expectMoved();
}

TEST_F(LibraryMoveDurabilityTest, AFullDiskFailsWithItsReasonAndKeepsEverything)
{
    writeLibrary();
    // Half a mebibyte has to go into a file system of 128 KiB, so the copy runs out of space
    // whatever order the files are taken in.
    writeBytes(root() + "/Media/large.m4a", QByteArray(512 * 1024, 'a'));
    const TmpfsMount mount(folder.filePath("Moved"), 128 * 1024);
    if (!mount.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    try {
        migrate();
        // FAIL records the failure and returns from the test, so the catch below does not take it
        // for the expected error.
        FAIL() << "the copy cannot fit";
    } catch (const FileError& error) {
        // Only the end of the message is compared: it must carry the system's own reason, while
        // the text before it is left open.
        EXPECT_TRUE(error.message().endsWith("No space left on device")) << error.message().toStdString();
    }
    // What was copied before the disk ran full must not stay behind as a half library.
    EXPECT_TRUE(QDir(folder.filePath("Moved")).isEmpty());
    EXPECT_EQ(readBytes(root() + "/Media/caf\xe9.m4a"), "latin-1 audio");
    EXPECT_EQ(readBytes(root() + "/Media/large.m4a"), QByteArray(512 * 1024, 'a'));
    EXPECT_EQ(readBytes(root() + "/" + itemFolder + "/notes-\xff.txt"), "notes");
}

// MARK: - Child processes

QProcessEnvironment shimmed(const QString& tracePath = {}, int killAfter = 0)
{
    // Starts out empty and holds only what is inserted here. The callers add the folders and paths
    // their child needs.
    QProcessEnvironment environment;
    // The dynamic linker loads this library ahead of the C library, so the child's file calls
    // reach the shim first.
    environment.insert("LD_PRELOAD", SKIMWELL_FILE_CALL_SHIM);
    if (!tracePath.isEmpty())
        environment.insert("SKIMWELL_SHIM_TRACE", tracePath);
    // Zero leaves the variable unset and the child runs to its end. With a step of 3 the variable
    // reads "3" and the child is killed after its third change.
    if (killAfter > 0)
        environment.insert("SKIMWELL_SHIM_KILL_AFTER", QString::number(killAfter));
    return environment;
}

/// The shim's trace: one call a line, "fsync <path>", "unlink <path>", "rename <from> <to>".
QList<QByteArrayList> traceOf(const QString& path)
{
    // A trace that was never written gives an empty list, since splitting empty content yields one
    // empty line and that line is skipped. Fields are split at spaces, so the paths used in these
    // tests must not contain any.
    QList<QByteArrayList> calls;
    for (const QByteArray& line : readBytes(bytes(path)).value_or(QByteArray()).split('\n')) {
        if (!line.isEmpty())
            calls.append(line.split(' '));
    }
    return calls;
}

/// Where the first call that removes or renames away something below `folder` is, or the end.
qsizetype firstRemovalBelow(const QList<QByteArrayList>& calls, const QByteArray& folder)
{
    for (qsizetype i = 0; i < calls.size(); ++i) {
        // For a rename, field 1 is the old path, so this matches what leaves the folder and not
        // what enters it. The added slash keeps out the folder itself and neighbours whose names
        // merely begin alike.
        if ((calls[i][0] == "unlink" || calls[i][0] == "rename") && calls[i][1].startsWith(folder + '/'))
            return i;
    }
    // The end stands for "no removal". Callers must check for it first, or each sync in the trace
    // would count as coming before the removal.
    return calls.size();
}

// Searches the calls from 0 up to but not including `end`, and the path must match exactly. To ask
// for a sync after some call, callers pass the list from that call on and shorten `end` by as
// much: with 10 calls and a rename at 6, the list is mid(6) and the end is 4.
bool isSyncedBefore(const QList<QByteArrayList>& calls, const QByteArray& path, qsizetype end)
{
    for (qsizetype i = 0; i < end; ++i) {
        if (calls[i][0] == "fsync" && calls[i][1] == path)
            return true;
    }
    return false;
}

// The body of a child process. The DISABLED_ prefix keeps it out of a normal run, and the check
// below also skips it when someone runs the disabled tests by hand. Its input comes through the
// environment.
TEST(LibraryMoveChild, DISABLED_Migrates)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    // Set right before the move, so the file calls of starting up stay out of the trace.
    qputenv("SKIMWELL_SHIM_ARMED", "1");
    LibraryLocation::migrate(qEnvironmentVariable("SKIMWELL_MOVE_FROM"), qEnvironmentVariable("SKIMWELL_MOVE_TO"),
                             [](double) {}, {});
}

TEST_F(LibraryMoveDurabilityTest, CopiesAndTheirFoldersAreOnDiskBeforeAnyOriginalGoes)
{
    writeLibrary();
    QDir().mkpath(folder.filePath("Moved"));
    QProcessEnvironment environment = shimmed(folder.filePath("trace"));
    environment.insert("SKIMWELL_CHILD_DATA_HOME", folder.filePath("data"));
    environment.insert("SKIMWELL_CHILD_CONFIG_HOME", folder.filePath("config"));
    environment.insert("SKIMWELL_MOVE_FROM", folder.filePath("Library"));
    environment.insert("SKIMWELL_MOVE_TO", folder.filePath("Moved"));
    // The name has to match the suite and test of the child exactly, since that is how the right
    // body is picked.
    const ChildTestRun child = ChildTestRun::run("LibraryMoveChild.DISABLED_Migrates", environment);
    ASSERT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
    expectMoved();

    const QList<QByteArrayList> calls = traceOf(folder.filePath("trace"));
    const qsizetype firstRemoval = firstRemovalBelow(calls, root());
    // Without this guard a trace that shows no removal would let the checks below pass for syncs
    // made at any time.
    ASSERT_LT(firstRemoval, calls.size());
    // The folders are in the list as well as the files: syncing a file secures its content, but
    // the entry that names it belongs to its folder. The empty last element stands for the
    // destination itself.
    for (const QByteArray& copied :
         {QByteArray("library.json"), itemFolder + "/transcript.json", itemFolder + "/notes-\xff.txt",
          QByteArray("Media/caf\xe9.m4a"), QByteArray("Media/plain.m4a"), QByteArray("Media"), itemFolder,
          QByteArray()}) {
        // The destination gets no trailing slash, because the paths in the trace are compared byte
        // for byte.
        const QByteArray path = copied.isEmpty() ? destination() : destination() + "/" + copied;
        EXPECT_TRUE(isSyncedBefore(calls, path, firstRemoval)) << path.constData();
    }
}

// The child of the atomic write test. The ASSERT turns a write that reports failure into a failed
// child, which the parent tells apart from a passed one.
TEST(AtomicWriteChild, DISABLED_Writes)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    qputenv("SKIMWELL_SHIM_ARMED", "1");
    ASSERT_TRUE(AtomicFile::write(qEnvironmentVariable("SKIMWELL_WRITE_TO"), "new content"));
}

// A replaced file is on disk before its name moves, and the folder that names
// it is on disk after, so a power cut leaves the old content or the new.
TEST_F(LibraryMoveDurabilityTest, AnAtomicWriteSyncsTheFileThenItsFolder)
{
    // The file exists beforehand, so the write has to replace something.
    writeBytes(root() + "/library.json", "old content");
    QProcessEnvironment environment = shimmed(folder.filePath("trace"));
    environment.insert("SKIMWELL_CHILD_DATA_HOME", folder.filePath("data"));
    environment.insert("SKIMWELL_CHILD_CONFIG_HOME", folder.filePath("config"));
    environment.insert("SKIMWELL_WRITE_TO", QFile::decodeName(root() + "/library.json"));
    const ChildTestRun child = ChildTestRun::run("AtomicWriteChild.DISABLED_Writes", environment);
    ASSERT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
    EXPECT_EQ(readBytes(root() + "/library.json"), "new content");

    const QList<QByteArrayList> calls = traceOf(folder.filePath("trace"));
    qsizetype rename = 0;
    // The bound is checked before the element is read, so a trace without a rename ends the loop
    // at the size and the ASSERT below reports it. That ASSERT also keeps the ranges after it
    // valid.
    while (rename < calls.size() && calls[rename][0] != "rename")
        ++rename;
    ASSERT_LT(rename, calls.size());
    // The new content may be written as an unnamed file that gets its name only before the rename.
    const bool fileSynced = std::any_of(calls.begin(), calls.begin() + rename, [&](const QByteArrayList& call) {
        return call[0] == "fsync" && call[1].startsWith(root() + '/');
    });
    EXPECT_TRUE(fileSynced);
    // Only the calls from the rename on are searched. A sync of the folder made earlier would not
    // cover the new name.
    EXPECT_TRUE(isSyncedBefore(calls.mid(rename), root(), calls.size() - rename));
}

// MARK: - Legacy downloads

class LegacyMoveDurabilityTest : public LibraryMoveDurabilityTest
{
protected:
    // Lies below the data home that environment() hands to the child, so the child finds the
    // download in its usual place. This path and the one of the settings file must stay in step
    // with those variables.
    QByteArray legacy() const { return bytes(folder.filePath("data/Skimwell/Downloads")); }
    QString settingsFile() const { return folder.filePath("config/Skimwell/Skimwell.json"); }

    // Puts everything back to the state before a move, so it can be called once a round. The
    // settings go too, or the names recorded in one round would still protect the download in the
    // next.
    void lay()
    {
        QFile::remove(settingsFile());
        QDir(folder.filePath("Library")).removeRecursively();
        // The legacy folder may be a mount point, which cannot be removed itself. Its contents are
        // deleted all the same, and the result of the call is not looked at.
        QDir(QFile::decodeName(legacy())).removeRecursively();
        writeBytes(root() + "/library.json", R"({"items": [], "schemaVersion": 1})");
        QDir().mkpath(folder.filePath("Library/Media"));
        writeBytes(legacy() + "/a.m4a", "legacy audio");
    }
    // Takes the variables by value and adds the folders, so the caller's own set stays unchanged
    // and may carry the shim's settings or nothing.
    QProcessEnvironment environment(QProcessEnvironment extra) const
    {
        extra.insert("SKIMWELL_CHILD_DATA_HOME", folder.filePath("data"));
        extra.insert("SKIMWELL_CHILD_CONFIG_HOME", folder.filePath("config"));
        extra.insert("SKIMWELL_LIBRARY", folder.filePath("Library"));
        return extra;
    }
    /// The next start of the application on the folder, as far as the store goes.
    void startAgain() const
    {
        // No shim is passed here, so this start runs undisturbed to its end.
        const ChildTestRun child = ChildTestRun::run("LegacyMoveChild.DISABLED_OpensTheLibrary", environment({}));
        ASSERT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
    }
    // Opens the settings file afresh and so sees what the child left on disk. If the file or the
    // key is missing, the list is empty.
    QStringList recordedNames() const { return SettingsStore(settingsFile()).value("legacyMediaFilenames").toStringList(); }

    /// Kills the move after each of its changes of a folder in turn, starts
    /// again each time, and checks that the download is still somewhere.
    void killAtEveryStep()
    {
        // The number of changes need not be known: if a move made five, steps 1 to 5 would be
        // killed and step 6 would pass and end the loop. The limit of 60 only stops a move that
        // never gets through.
        for (int step = 1; step < 60; ++step) {
            lay();
            const ChildTestRun moved =
                ChildTestRun::run("LegacyMoveChild.DISABLED_MovesLegacyDownloads", environment(shimmed({}, step)));
            // Killed and passed are both fine here. A failed child means that one of its own
            // checks did not hold, and the round would prove nothing.
            ASSERT_NE(moved.end, ChildTestRun::End::failed) << moved.output.toStdString();
            // Comes before the check because the next start also prunes. A download that had moved
            // without being recorded would be deleted only now.
            startAgain();
            // Either place will do, but the content must be complete, so half a copy does not
            // count as kept.
            const bool kept = readBytes(legacy() + "/a.m4a") == "legacy audio"
                || readBytes(root() + "/Media/a.m4a") == "legacy audio";
            ASSERT_TRUE(kept) << "lost when killed after change " << step;
            // The child outlived the step, so the move made fewer changes than that and each of
            // them has had its turn. What remains is to check the finished result.
            if (moved.end == ChildTestRun::End::passed) {
                EXPECT_EQ(readBytes(root() + "/Media/a.m4a"), "legacy audio");
                EXPECT_EQ(recordedNames(), QStringList{"a.m4a"});
                return;
            }
        }
        FAIL() << "the move never ended";
    }
};

TEST(LegacyMoveChild, DISABLED_MovesLegacyDownloads)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    // Comes before the store and the shared settings are first used, so that both work on the
    // folders the parent has prepared.
    ChildTestRun::adoptParentFolders();
    LibraryStore store(QUrl::fromLocalFile(qEnvironmentVariable("SKIMWELL_LIBRARY")));
    // Only the migration itself runs armed. Opening the store before it and syncing the settings
    // after it do not use up any of the steps.
    qputenv("SKIMWELL_SHIM_ARMED", "1");
    store.legacyMedia().migrateLegacyDownloads();
    qunsetenv("SKIMWELL_SHIM_ARMED");
    SettingsStore::shared().sync();
}

TEST(LegacyMoveChild, DISABLED_OpensTheLibrary)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    ChildTestRun::adoptParentFolders();
    LibraryStore store(QUrl::fromLocalFile(qEnvironmentVariable("SKIMWELL_LIBRARY")));
    // The order matters: a move that was cut short is taken up again and its names recorded before
    // pruning looks for downloads nobody claims.
    store.legacyMedia().migrateLegacyDownloads();
    const auto records = store.manifest().loadRecords();
    // Pruning needs the records to know what belongs to the library. Without them it must not run,
    // as each download would look like an orphan.
    ASSERT_TRUE(records);
    store.pruning().pruneOrphans(*records);
    SettingsStore::shared().sync();
}

TEST_F(LegacyMoveDurabilityTest, AKillAtAnyStepOfARenameLosesNothing)
{
    killAtEveryStep();
}

TEST_F(LegacyMoveDurabilityTest, AKillAtAnyStepOfACopyToAnotherFileSystemLosesNothing)
{
    // The mount has to stand before killAtEveryStep lays the files, so that the download is
    // written into it. With source and target on different file systems, the move must copy and
    // then delete.
    const TmpfsMount mount(QFile::decodeName(legacy()), 1 << 20);
    if (!mount.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    killAtEveryStep();
}

TEST_F(LegacyMoveDurabilityTest, WhatAppearsAtTheDestinationMeanwhileIsNeverReplaced)
{
    for (const bool acrossFileSystems : {false, true}) {
        SCOPED_TRACE(acrossFileSystems ? "across file systems" : "on one file system");
        // Lives inside the loop, so the mount belongs to one round only. In the first round it
        // stays empty and both folders share a file system.
        std::optional<TmpfsMount> mount;
        if (acrossFileSystems) {
            mount.emplace(QFile::decodeName(legacy()), 1 << 20);
            if (!mount->isMounted())
                GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        // Runs after the mount, which would otherwise cover the download just written.
        lay();
        QProcessEnvironment extra = shimmed();
        // Names the path at which the shim puts a file of its own while the move runs. Its content
        // is the "theirs" expected below, which nothing in this test writes.
        extra.insert("SKIMWELL_SHIM_OCCUPY", folder.filePath("Library/Media/a.m4a"));
        const ChildTestRun moved = ChildTestRun::run("LegacyMoveChild.DISABLED_MovesLegacyDownloads", environment(extra));
        // A name that is taken is no error: the child still passes and the download simply stays.
        ASSERT_EQ(moved.end, ChildTestRun::End::passed) << moved.output.toStdString();
        EXPECT_EQ(readBytes(root() + "/Media/a.m4a"), "theirs");
        EXPECT_EQ(readBytes(legacy() + "/a.m4a"), "legacy audio");
        // The file now at that name is not the moved download, so the list must not claim it.
        EXPECT_FALSE(recordedNames().contains("a.m4a"));
        // Hidden entries are listed too, so a temporary copy left behind would be noticed.
        EXPECT_EQ(QDir(folder.filePath("Library/Media")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"a.m4a"});
    }
}

// The list of moved downloads names a download on disk, its settings file
// renamed into place and that file's folder synced, before the download
// leaves the legacy folder: a power cut never leaves a moved download that
// no list protects from pruning.
TEST_F(LegacyMoveDurabilityTest, TheMovedNamesAreOnDiskBeforeTheDownloadMoves)
{
    lay();
    const ChildTestRun moved = ChildTestRun::run("LegacyMoveChild.DISABLED_MovesLegacyDownloads",
                                                 environment(shimmed(folder.filePath("trace"))));
    ASSERT_EQ(moved.end, ChildTestRun::End::passed) << moved.output.toStdString();
    const QList<QByteArrayList> calls = traceOf(folder.filePath("trace"));
    // Minus one means the settings file was not seen getting its name. The ASSERT further down
    // stops the test before it could be used as a position.
    qsizetype settingsNamed = -1;
    qsizetype downloadMoved = calls.size();
    // Ends at the first rename of the download, so settingsNamed holds the last time the settings
    // file got its name before that.
    for (qsizetype i = 0; i < calls.size() && downloadMoved == calls.size(); ++i) {
        // Only calls with two paths have a third field. The size is checked first because the
        // lines for fsync and unlink stop after one path.
        if (calls[i].size() > 2 && calls[i][2] == bytes(settingsFile()))
            settingsNamed = i;
        if (calls[i][0] == "rename" && calls[i][1] == legacy() + "/a.m4a")
            downloadMoved = i;
    }
    ASSERT_GE(settingsNamed, 0);
    ASSERT_LT(downloadMoved, calls.size());
    // The sync must fall between the two events. With the settings named at 4 and the download
    // moved at 9, the list starts at call 4 and the end is 5, which covers calls 4 to 8.
    EXPECT_TRUE(isSyncedBefore(calls.mid(settingsNamed), bytes(QFileInfo(settingsFile()).absolutePath()),
                               downloadMoved - settingsNamed));
}

TEST_F(LegacyMoveDurabilityTest, ACopyFromAnotherFileSystemIsOnDiskBeforeTheOriginalGoes)
{
    const TmpfsMount mount(QFile::decodeName(legacy()), 1 << 20);
    if (!mount.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    lay();
    const ChildTestRun moved = ChildTestRun::run("LegacyMoveChild.DISABLED_MovesLegacyDownloads",
                                                 environment(shimmed(folder.filePath("trace"))));
    ASSERT_EQ(moved.end, ChildTestRun::End::passed) << moved.output.toStdString();
    EXPECT_EQ(readBytes(root() + "/Media/a.m4a"), "legacy audio");

    const QList<QByteArrayList> calls = traceOf(folder.filePath("trace"));
    // Starts at the end of the trace, meaning the original was never removed. The ASSERT below
    // rules that out before the position is used.
    qsizetype removal = calls.size();
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i][0] == "unlink" && calls[i][1] == legacy() + "/a.m4a")
            removal = i;
    }
    ASSERT_LT(removal, calls.size());
    bool fileSynced = false;
    // Compares by the beginning of the path, so a copy written under a longer name that starts
    // with a.m4a counts as well.
    for (qsizetype i = 0; i < removal; ++i)
        fileSynced |= calls[i][0] == "fsync" && calls[i][1].startsWith(root() + "/Media/a.m4a");
    EXPECT_TRUE(fileSynced);
    // The folder has to be synced too. Otherwise the content could be on disk without a name that
    // leads to it when the original goes.
    EXPECT_TRUE(isSyncedBefore(calls, root() + "/Media", removal));
}

// A name the list of moved downloads cannot hold could not be kept from
// pruning, so that download stays where it is.
TEST_F(LegacyMoveDurabilityTest, ADownloadWhoseNameIsNotUtf8StaysInTheLegacyFolder)
{
    lay();
    // Written after lay, which would have deleted it.
    writeBytes(legacy() + "/caf\xe9.m4a", "latin-1 audio");
    const ChildTestRun moved = ChildTestRun::run("LegacyMoveChild.DISABLED_MovesLegacyDownloads", environment({}));
    ASSERT_EQ(moved.end, ChildTestRun::End::passed) << moved.output.toStdString();
    // The second start tries the move again and prunes, so the download has to survive both.
    startAgain();
    EXPECT_EQ(readBytes(legacy() + "/caf\xe9.m4a"), "latin-1 audio");
    // The name that cannot be recorded holds back only its own file. The other download moves as
    // usual.
    EXPECT_EQ(readBytes(root() + "/Media/a.m4a"), "legacy audio");
}

// MARK: - Pruning

TEST_F(LibraryMoveDurabilityTest, PruningRemovesAnOrphanWhoseNameIsNotUtf8)
{
    writeLibrary();
    LibraryStore store(QUrl::fromLocalFile(QFile::decodeName(root())));
    // The empty list of items loads as a valid result with no records, which is what makes both
    // downloads orphans.
    const auto records = store.manifest().loadRecords();
    ASSERT_TRUE(records);
    LogCapture log;
    store.pruning().pruneOrphans(*records);
    EXPECT_FALSE(exists(root() + "/Media/caf\xe9.m4a"));
    EXPECT_FALSE(exists(root() + "/Media/plain.m4a"));
    // One message for each of the two downloads, so the one with the invalid name is logged like
    // the other.
    EXPECT_EQ(log.texts("Skimwell.LibraryStore").filter("Pruning orphaned audio").size(), 2);
}

// MARK: - Moves cut short

/// A library of four items, two of them with downloads, remembered in a
/// folder of its own; moved to "Moved" by one child process and opened by the
/// next, which reports what it shows.
class LibraryMoveRestartTest : public LibraryMoveDurabilityTest
{
protected:
    QString settingsFile() const { return folder.filePath("config/Skimwell/Skimwell.json"); }
    // The child that starts again writes here what it found, as lines of text for the parent to
    // read.
    QString report() const { return folder.filePath("report"); }

    // Builds a new library for each round, with new ids. The folders and the settings of the round
    // before are deleted first, as a kill may have left them in any state.
    void lay()
    {
        QFile::remove(settingsFile());
        QDir(folder.filePath("Library")).removeRecursively();
        QDir(folder.filePath("Moved")).removeRecursively();
        QDir().mkpath(folder.filePath("Moved"));
        QList<VideoItemRecord> records;
        LibraryStore store(QUrl::fromLocalFile(folder.filePath("Library")));
        for (int i = 0; i < 4; ++i) {
            VideoItemRecord record;
            record.id = QUuid::createUuid();
            record.source = {SourceRecord::Kind::youtube, QUrl("https://www.youtube.com/watch?v=abc"), "abc"};
            record.title = QStringLiteral("Talk %1").arg(i);
            record.addedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2), Qt::UTC);
            // Items 0 and 1 have downloads and items 2 and 3 have none, so a move is checked with
            // both kinds. The number in each content tells a file of one item from that of
            // another.
            if (i < 2) {
                record.audioPath = QStringLiteral("Media/talk-%1.m4a").arg(i);
                writeBytes(root() + "/" + record.audioPath->toUtf8(), "audio " + QByteArray::number(i));
            }
            store.itemFiles().writeTranscript({{0, 1, "Hello"}}, record.id);
            store.itemFiles().writeSummary("Summary " + QString::number(i), record.id);
            records.append(record);
        }
        store.manifest().save(records);
        // Kept for the comparison after the move. The position in this list is also the number in
        // the contents, so the order must not change.
        expected = records;
        SettingsStore settings(settingsFile());
        // The children are not told where the library is. They find it through this entry in the
        // settings, just as the application does when it starts.
        LibraryLocation::rememberRoot(settings, QUrl::fromLocalFile(folder.filePath("Library")));
    }
    QProcessEnvironment environment(QProcessEnvironment extra) const
    {
        extra.insert("SKIMWELL_CHILD_DATA_HOME", folder.filePath("data"));
        extra.insert("SKIMWELL_CHILD_CONFIG_HOME", folder.filePath("config"));
        extra.insert("SKIMWELL_MOVE_TO", folder.filePath("Moved"));
        extra.insert("SKIMWELL_REPORT", report());
        return extra;
    }

    /// The next start, in a fresh process: every item shown exactly once,
    /// with its files, in the folder it opens; a destination it does not
    /// open is never offered for adoption unless it too holds every item.
    void expectEveryItemOnceAtTheNextStart(const std::string& when)
    {
        // Without this, a child that wrote nothing would be judged by the report of an earlier
        // start.
        QFile::remove(report());
        const ChildTestRun start = ChildTestRun::run("LibraryMoveChild.DISABLED_StartsAgain", environment({}));
        ASSERT_EQ(start.end, ChildTestRun::End::passed) << when << start.output.toStdString();
        const QByteArrayList lines = readBytes(bytes(report())).value_or(QByteArray()).split('\n');
        // The first line is the folder that was opened, the second the answer about adoption, and
        // the ids follow. A missing report splits into a single empty line and stops here, before
        // the second line is read.
        ASSERT_GE(lines.size(), 2) << when;
        const QByteArray opened = lines[0];
        const QByteArray moved = bytes(folder.filePath("Moved"));
        const bool offersAdoption = lines[1] == "adopt";
        QStringList shown;
        for (const QByteArray& line : lines.mid(2)) {
            if (!line.isEmpty())
                shown.append(QString::fromUtf8(line));
        }
        QStringList ids;
        for (const VideoItemRecord& record : expected)
            ids.append(record.id.toString(QUuid::WithoutBraces).toUpper());
        // The order of the items does not matter, so both sides are sorted. They stay lists and do
        // not become sets, so an item shown twice makes them differ.
        std::sort(shown.begin(), shown.end());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(shown, ids) << when << ": the library opened at " << opened.constData();
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // The folder of an item is named by its id in capitals without braces, the same form
            // the report uses.
            const QByteArray item = opened + "/" + expected[i].id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
            EXPECT_EQ(readBytes(item + "/summary.md"), "Summary " + QByteArray::number(i)) << when;
            if (expected[i].audioPath)
                EXPECT_EQ(readBytes(opened + "/" + expected[i].audioPath->toUtf8()), "audio " + QByteArray::number(i))
                    << when;
        }
        if (offersAdoption) {
            EXPECT_NE(opened, moved);
            // Reads the manifest at the destination directly. If it cannot be read, the list is
            // empty, the count stays 0 and the comparison below fails.
            const auto records = LibraryStore(QUrl::fromLocalFile(folder.filePath("Moved"))).manifest().loadRecords();
            qsizetype whole = 0;
            for (const VideoItemRecord& record : records.value_or(QList<VideoItemRecord>())) {
                const QByteArray item = moved + "/" + record.id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
                // An item counts only if both its transcript and its summary are there. An item
                // the manifest names but whose files are missing does not make the copy whole.
                whole += exists(item + "/transcript.json") && exists(item + "/summary.md") ? 1 : 0;
            }
            EXPECT_EQ(whole, expected.size()) << when << ": a partial copy offered for adoption";
        }
    }

    // Filled by lay, so it is empty until a test has called that.
    QList<VideoItemRecord> expected;
};

TEST(LibraryMoveChild, DISABLED_MovesTheLibrary)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    ChildTestRun::adoptParentFolders();
    AppSettings settings(SettingsStore::shared());
    VideoLibrary library(settings, std::make_unique<ScriptedPipelineRunner>());
    // The environment carries text; a name that is not UTF-8 comes in hexadecimal.
    const QString destination = qEnvironmentVariableIsSet("SKIMWELL_MOVE_TO_HEX")
        ? FileName::decode(QByteArray::fromHex(qgetenv("SKIMWELL_MOVE_TO_HEX")))
        : qEnvironmentVariable("SKIMWELL_MOVE_TO");
    // The plan is made before the shim is armed, so the steps are counted from the start of the
    // relocation itself.
    const RelocationPlan plan = library.planRelocation(QUrl::fromLocalFile(destination));
    qputenv("SKIMWELL_SHIM_ARMED", "1");
    // The relocation runs as a task. Without waiting, the child could end before the move has
    // finished.
    waitForTask(library.startRelocation(plan));
    // Still armed, so changes made while saving can also be the one after which the child is
    // killed.
    library.flushSaves();
}

// Writes the folder it opened, whether a move to the destination would adopt
// what is there, and the ids of the items it shows.
TEST(LibraryMoveChild, DISABLED_StartsAgain)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    ChildTestRun::adoptParentFolders();
    AppSettings settings(SettingsStore::shared());
    VideoLibrary library(settings, std::make_unique<ScriptedPipelineRunner>());
    ASSERT_TRUE(library.rootURL());
    QByteArray lines = FileName::encode(library.rootURL()->toLocalFile()) + "\n";
    try {
        // Only the plan is asked for and no relocation is started, so this tells what a move would
        // do without moving the library.
        const RelocationPlan plan = library.planRelocation(QUrl::fromLocalFile(qEnvironmentVariable("SKIMWELL_MOVE_TO")));
        lines += plan.adoptExisting ? "adopt\n" : "move\n";
    } catch (const RelocationError&) {
        // A refused destination is a valid answer, so it is reported and the child still passes.
        lines += "refused\n";
    }
    for (const auto& item : library.items())
        lines += item->id().toString(QUuid::WithoutBraces).toUpper().toUtf8() + "\n";
    library.flushSaves();
    // Written last, after the saves, so a child that stops early leaves no report at all.
    writeBytes(bytes(qEnvironmentVariable("SKIMWELL_REPORT")), lines);
}

// Killed right after each change of a folder the move makes (removing an
// original, writing where the library lives, removing the copy's marker),
// the next start still shows every item, whichever folder it opens.
TEST_F(LibraryMoveRestartTest, AKillAtAnyStepOfAMoveLeavesEveryItemAtTheNextStart)
{
    // Works like the loop for the legacy download, with a higher limit because a whole library
    // takes more changes.
    for (int step = 1; step < 120; ++step) {
        lay();
        const ChildTestRun moved =
            ChildTestRun::run("LibraryMoveChild.DISABLED_MovesTheLibrary", environment(shimmed({}, step)));
        ASSERT_NE(moved.end, ChildTestRun::End::failed) << moved.output.toStdString();
        const std::string when = "killed after change " + std::to_string(step);
        expectEveryItemOnceAtTheNextStart(when);
        // The helper's ASSERTs return only from the helper. Stopping here keeps the first step
        // that went wrong from being buried under the failures of later ones.
        if (HasFailure())
            return;
        if (moved.end == ChildTestRun::End::passed) {
            // A child that passes at step 15 has made 14 changes at most, and each of them was
            // tried in an earlier round. Passing sooner would mean that changes were missed and
            // the loop proved too little.
            EXPECT_GT(step, 14) << "a move of this library changes folders more often";
            // The start just checked was itself a full start with saves, so this one shows that
            // the result holds a second time.
            expectEveryItemOnceAtTheNextStart("after the whole move");
            return;
        }
    }
    FAIL() << "the move never ended";
}

TEST(LibraryMoveChild, DISABLED_IsKilledDuringTheCopy)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    // Gives 0 when the variable is missing, and since the count is raised before it is compared,
    // that never matches and nothing is killed.
    const int files = qEnvironmentVariableIntValue("SKIMWELL_KILL_AFTER_FILES");
    int copied = 0;
    LibraryLocation::migrate(qEnvironmentVariable("SKIMWELL_MOVE_FROM"), qEnvironmentVariable("SKIMWELL_MOVE_TO"),
                             [&](double) {
                                 // SIGKILL cannot be caught, so no destructor or error handling
                                 // gets to tidy up. With a value of 3 the process dies inside the
                                 // third progress call.
                                 if (++copied == files)
                                     ::raise(SIGKILL);
                             },
                             {});
}

// A copy cut short after any of its files is a leftover: never offered as a
// library to adopt, and cleaned by the next move there, which then succeeds.
TEST_F(LibraryMoveRestartTest, ACopyCutShortIsNeverALibraryToAdopt)
{
    // Four transcripts, four summaries, two downloads and the manifest.
    for (int files = 1; files <= 11; ++files) {
        SCOPED_TRACE("killed after file " + std::to_string(files));
        lay();
        QProcessEnvironment extra;
        extra.insert("SKIMWELL_MOVE_FROM", folder.filePath("Library"));
        extra.insert("SKIMWELL_KILL_AFTER_FILES", QString::number(files));
        const ChildTestRun killed = ChildTestRun::run("LibraryMoveChild.DISABLED_IsKilledDuringTheCopy", environment(extra));
        // A child that passed would mean that progress was reported fewer times than there are
        // files, and the round would not have tested a cut.
        ASSERT_EQ(killed.end, ChildTestRun::End::killed) << killed.output.toStdString();
        expectEveryItemOnceAtTheNextStart("after the kill");

        // The same destination again, this time without a kill. The leftovers of the first attempt
        // must not stop the move.
        const ChildTestRun moved = ChildTestRun::run("LibraryMoveChild.DISABLED_MovesTheLibrary", environment({}));
        ASSERT_EQ(moved.end, ChildTestRun::End::passed) << moved.output.toStdString();
        expectEveryItemOnceAtTheNextStart("after the next move");
        // The marker has to be gone after a finished move, or the library would go on looking like
        // an unfinished copy.
        EXPECT_FALSE(exists(destination() + "/" + LibraryLocation::unfinishedCopyMarker));
        if (HasFailure())
            return;
    }
}

TEST(SettingsWriteChild, DISABLED_RemembersTheLibrary)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    // A store on the file the parent names, not the shared one, so the rename in the trace can be
    // matched against a known path.
    SettingsStore settings(qEnvironmentVariable("SKIMWELL_SETTINGS"));
    qputenv("SKIMWELL_SHIM_ARMED", "1");
    ASSERT_TRUE(LibraryLocation::rememberRoot(settings, QUrl::fromLocalFile(qEnvironmentVariable("SKIMWELL_LIBRARY"))));
}

// Where the library lives is on disk when it has been remembered: the
// settings file is renamed into place and its folder synced after.
TEST_F(LibraryMoveDurabilityTest, RememberingTheLibrarySyncsTheSettingsFolderAfterTheRename)
{
    const QString config = folder.filePath("config");
    // The settings file lies directly in this folder, whose sync is checked at the end.
    QDir().mkpath(config);
    QDir().mkpath(folder.filePath("Library"));
    QProcessEnvironment environment = shimmed(folder.filePath("trace"));
    environment.insert("SKIMWELL_CHILD_DATA_HOME", folder.filePath("data"));
    environment.insert("SKIMWELL_CHILD_CONFIG_HOME", config);
    environment.insert("SKIMWELL_SETTINGS", config + "/Skimwell.json");
    environment.insert("SKIMWELL_LIBRARY", folder.filePath("Library"));
    const ChildTestRun child = ChildTestRun::run("SettingsWriteChild.DISABLED_RemembersTheLibrary", environment);
    ASSERT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
    EXPECT_EQ(SettingsStore(config + "/Skimwell.json").value(LibraryLocation::rootPathKey).toString(),
              folder.filePath("Library"));

    const QList<QByteArrayList> calls = traceOf(folder.filePath("trace"));
    qsizetype named = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        // A file can get its name by a rename or by a link, so both count. There is no early exit,
        // so the last naming is the one after which the folder must be synced.
        if ((calls[i][0] == "rename" || calls[i][0] == "link") && calls[i].size() > 2
            && calls[i][2] == bytes(config + "/Skimwell.json"))
            named = i;
    }
    ASSERT_GE(named, 0) << "the settings file is written by rename";
    EXPECT_TRUE(isSyncedBefore(calls.mid(named), bytes(config), calls.size() - named));
}

// MARK: - What a move keeps

TEST_F(LibraryMoveDurabilityTest, AMoveKeepsModificationTimesAndEmptyFolders)
{
    writeLibrary();
    // Folders without files have to be made on purpose by the copy, as no file inside brings them
    // along. The second path below tests this two levels deep.
    QDir().mkpath(QFile::decodeName(root() + "/" + itemFolder + "/empty"));
    QDir().mkpath(QFile::decodeName(root() + "/Media/kept/deeper"));
    // The first entry is the access time and the second the modification time. The 456
    // milliseconds show whether the fraction survives, which a copy of whole seconds would lose.
    const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'123, 456'000'000}};
    // Set after the file was written, since writing changes the time, and through the system call
    // because the name is raw bytes.
    ASSERT_EQ(::utimensat(AT_FDCWD, (root() + "/Media/caf\xe9.m4a").constData(), times, 0), 0);
    QDir().mkpath(folder.filePath("Moved"));
    migrate();
    struct stat moved {};
    ASSERT_EQ(::stat((destination() + "/Media/caf\xe9.m4a").constData(), &moved), 0);
    EXPECT_EQ(moved.st_mtim.tv_sec, 1'600'000'123);
    EXPECT_EQ(moved.st_mtim.tv_nsec, 456'000'000);
    EXPECT_TRUE(QFileInfo(QFile::decodeName(destination() + "/" + itemFolder + "/empty")).isDir());
    EXPECT_TRUE(QFileInfo(QFile::decodeName(destination() + "/Media/kept/deeper")).isDir());
}

TEST_F(LibraryMoveDurabilityTest, TheSizeCountsFilesWhoseNamesAreNotUtf8)
{
    writeBytes(root() + "/Media/caf\xe9.m4a", QByteArray(1000, 'a'));
    writeBytes(root() + "/Media/plain.m4a", QByteArray(10, 'b'));
    // Here the folder has the invalid name and the file inside a plain one. The sum is 1000 + 10 +
    // 5 = 1015 bytes, so skipping any of the three files would show.
    writeBytes(root() + "/notes-\xff/inside.txt", QByteArray(5, 'c'));
    EXPECT_EQ(LibraryLocation::folderSize(QUrl::fromLocalFile(QFile::decodeName(root()))), 1015);
}

// The whole road by bytes, also for a destination below a folder whose name is not UTF-8: the move, the remembered place and the next start.
TEST_F(LibraryMoveRestartTest, ALibraryMovedBelowAFolderWhoseNameIsNotUtf8OpensThereNextTime)
{
    lay();
    const QByteArray below = bytes(folder.path()) + "/caf\xe9/Moved";
    // Writing a file is a way to create the folders above it by their bytes. The file is deleted
    // right after, so the destination is there and empty.
    writeBytes(below + "/.keep", "");
    ::unlink((below + "/.keep").constData());
    QProcessEnvironment extra;
    // Hexadecimal digits are plain text and pass through the environment unchanged. The child
    // prefers this variable to the usual destination, which environment() sets as well.
    extra.insert("SKIMWELL_MOVE_TO_HEX", QString::fromLatin1(below.toHex()));
    const ChildTestRun moved = ChildTestRun::run("LibraryMoveChild.DISABLED_MovesTheLibrary", environment(extra));
    ASSERT_EQ(moved.end, ChildTestRun::End::passed) << moved.output.toStdString();
    SettingsStore settings(settingsFile());
    // Resolves the place from the settings file alone, as the next start would, so the remembered
    // path must have kept the byte 0xe9.
    const LibraryLocation::Resolved resolved = LibraryLocation::resolve(settings);
    ASSERT_TRUE(resolved.isAvailable()) << resolved.lastKnownPath.toStdString();
    // Compared as bytes, because two different invalid names could look the same as text.
    EXPECT_EQ(FileName::encode(resolved.url.toLocalFile()), below);
}

} // namespace
