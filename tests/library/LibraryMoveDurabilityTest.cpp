// Moving files never loses one: not a name that is not UTF-8, not a file
// that came in meanwhile, not a download when the process is killed at any
// step, not on a full disk, and no original goes before its copy is on disk.
// Child processes run with a preloaded shim that traces their file calls or
// kills them at a chosen one; small tmpfs mounts give another file system.

#include "library/LibraryLocation.h"
#include "library/LibraryMigration.h"
#include "library/LibraryStore.h"
#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/SettingsStore.h"
#include "support/ChildTestRun.h"
#include "support/LogCapture.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files by the bytes of their paths, so names that are not UTF-8 stay what they are.
void writeBytes(const QByteArray& path, const QByteArray& content)
{
    const qsizetype slash = path.lastIndexOf('/');
    QDir().mkpath(QFile::decodeName(path.left(slash)));
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0) << path.constData();
    ASSERT_EQ(::write(file, content.constData(), std::size_t(content.size())), content.size());
    ::close(file);
}

std::optional<QByteArray> readBytes(const QByteArray& path)
{
    const int file = ::open(path.constData(), O_RDONLY);
    if (file < 0)
        return std::nullopt;
    QByteArray content;
    char buffer[4096];
    for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;)
        content.append(buffer, n);
    ::close(file);
    return content;
}

bool exists(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

const QByteArray itemFolder = "0F3C6B9E-5D7A-4C1B-9E2F-1A2B3C4D5E6F";

class LibraryMoveDurabilityTest : public ::testing::Test
{
protected:
    QByteArray root() const { return bytes(folder.filePath("Library")); }
    QByteArray destination() const { return bytes(folder.filePath("Moved")); }

    /// A library whose item and download have names that are not UTF-8.
    void writeLibrary()
    {
        writeBytes(root() + "/library.json", R"({"items": [], "schemaVersion": 1})");
        writeBytes(root() + "/" + itemFolder + "/transcript.json", "[]");
        writeBytes(root() + "/" + itemFolder + "/notes-\xff.txt", "notes");
        writeBytes(root() + "/Media/caf\xe9.m4a", "latin-1 audio");
        writeBytes(root() + "/Media/plain.m4a", "plain audio");
    }
    void expectMoved()
    {
        EXPECT_EQ(readBytes(destination() + "/" + itemFolder + "/notes-\xff.txt"), "notes");
        EXPECT_EQ(readBytes(destination() + "/Media/caf\xe9.m4a"), "latin-1 audio");
        EXPECT_EQ(readBytes(destination() + "/Media/plain.m4a"), "plain audio");
        EXPECT_FALSE(exists(root() + "/Media"));
        EXPECT_FALSE(exists(root() + "/" + itemFolder));
        EXPECT_FALSE(exists(root() + "/library.json"));
    }
    void migrate(const std::function<void(double)>& progress = [](double) {})
    {
        LibraryLocation::migrate(QFile::decodeName(root()), QFile::decodeName(destination()), progress, {});
    }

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
    migrate([&](double) {
        if (!std::exchange(added, true))
            writeBytes(root() + "/Media/late.m4a", "came in meanwhile");
    });
    EXPECT_EQ(readBytes(root() + "/Media/late.m4a"), "came in meanwhile");
    EXPECT_FALSE(exists(root() + "/Media/plain.m4a"));
    EXPECT_EQ(readBytes(destination() + "/Media/plain.m4a"), "plain audio");
    EXPECT_EQ(log.texts("Skimwell.LibraryLocation"),
              QStringList{"Could not remove original Media after migration: Directory not empty"});
}

TEST_F(LibraryMoveDurabilityTest, MovesOntoAnotherFileSystem)
{
    writeLibrary();
    const TmpfsMount mount(folder.filePath("Moved"), 4 << 20);
    if (!mount.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    migrate();
    expectMoved();
}

TEST_F(LibraryMoveDurabilityTest, AFullDiskFailsWithItsReasonAndKeepsEverything)
{
    writeLibrary();
    writeBytes(root() + "/Media/large.m4a", QByteArray(512 * 1024, 'a'));
    const TmpfsMount mount(folder.filePath("Moved"), 128 * 1024);
    if (!mount.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    try {
        migrate();
        FAIL() << "the copy cannot fit";
    } catch (const FileError& error) {
        EXPECT_TRUE(error.message().endsWith("No space left on device")) << error.message().toStdString();
    }
    EXPECT_TRUE(QDir(folder.filePath("Moved")).isEmpty());
    EXPECT_EQ(readBytes(root() + "/Media/caf\xe9.m4a"), "latin-1 audio");
    EXPECT_EQ(readBytes(root() + "/Media/large.m4a"), QByteArray(512 * 1024, 'a'));
    EXPECT_EQ(readBytes(root() + "/" + itemFolder + "/notes-\xff.txt"), "notes");
}

// MARK: - Child processes

QProcessEnvironment shimmed(const QString& tracePath = {}, int killAfter = 0)
{
    QProcessEnvironment environment;
    environment.insert("LD_PRELOAD", SKIMWELL_FILE_CALL_SHIM);
    if (!tracePath.isEmpty())
        environment.insert("SKIMWELL_SHIM_TRACE", tracePath);
    if (killAfter > 0)
        environment.insert("SKIMWELL_SHIM_KILL_AFTER", QString::number(killAfter));
    return environment;
}

/// The shim's trace: one call a line, "fsync <path>", "unlink <path>", "rename <from> <to>".
QList<QByteArrayList> traceOf(const QString& path)
{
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
        if ((calls[i][0] == "unlink" || calls[i][0] == "rename") && calls[i][1].startsWith(folder + '/'))
            return i;
    }
    return calls.size();
}

bool isSyncedBefore(const QList<QByteArrayList>& calls, const QByteArray& path, qsizetype end)
{
    for (qsizetype i = 0; i < end; ++i) {
        if (calls[i][0] == "fsync" && calls[i][1] == path)
            return true;
    }
    return false;
}

TEST(LibraryMoveChild, DISABLED_Migrates)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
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
    const ChildTestRun child = ChildTestRun::run("LibraryMoveChild.DISABLED_Migrates", environment);
    ASSERT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
    expectMoved();

    const QList<QByteArrayList> calls = traceOf(folder.filePath("trace"));
    const qsizetype firstRemoval = firstRemovalBelow(calls, root());
    ASSERT_LT(firstRemoval, calls.size());
    for (const QByteArray& copied :
         {QByteArray("library.json"), itemFolder + "/transcript.json", itemFolder + "/notes-\xff.txt",
          QByteArray("Media/caf\xe9.m4a"), QByteArray("Media/plain.m4a"), QByteArray("Media"), itemFolder,
          QByteArray()}) {
        const QByteArray path = copied.isEmpty() ? destination() : destination() + "/" + copied;
        EXPECT_TRUE(isSyncedBefore(calls, path, firstRemoval)) << path.constData();
    }
}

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
    while (rename < calls.size() && calls[rename][0] != "rename")
        ++rename;
    ASSERT_LT(rename, calls.size());
    // The new content may be written as an unnamed file that gets its name only before the rename.
    const bool fileSynced = std::any_of(calls.begin(), calls.begin() + rename, [&](const QByteArrayList& call) {
        return call[0] == "fsync" && call[1].startsWith(root() + '/');
    });
    EXPECT_TRUE(fileSynced);
    EXPECT_TRUE(isSyncedBefore(calls.mid(rename), root(), calls.size() - rename));
}

// MARK: - Legacy downloads

class LegacyMoveDurabilityTest : public LibraryMoveDurabilityTest
{
protected:
    QByteArray legacy() const { return bytes(folder.filePath("data/Skimwell/Downloads")); }
    QString settingsFile() const { return folder.filePath("config/Skimwell/Skimwell.json"); }

    void lay()
    {
        QFile::remove(settingsFile());
        QDir(folder.filePath("Library")).removeRecursively();
        QDir(QFile::decodeName(legacy())).removeRecursively();
        writeBytes(root() + "/library.json", R"({"items": [], "schemaVersion": 1})");
        QDir().mkpath(folder.filePath("Library/Media"));
        writeBytes(legacy() + "/a.m4a", "legacy audio");
    }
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
        const ChildTestRun child = ChildTestRun::run("LegacyMoveChild.DISABLED_OpensTheLibrary", environment({}));
        ASSERT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
    }
    QStringList recordedNames() const { return SettingsStore(settingsFile()).value("legacyMediaFilenames").toStringList(); }

    /// Kills the move after each of its changes of a folder in turn, starts
    /// again each time, and checks that the download is still somewhere.
    void killAtEveryStep()
    {
        for (int step = 1; step < 60; ++step) {
            lay();
            const ChildTestRun moved =
                ChildTestRun::run("LegacyMoveChild.DISABLED_MovesLegacyDownloads", environment(shimmed({}, step)));
            ASSERT_NE(moved.end, ChildTestRun::End::failed) << moved.output.toStdString();
            startAgain();
            const bool kept = readBytes(legacy() + "/a.m4a") == "legacy audio"
                || readBytes(root() + "/Media/a.m4a") == "legacy audio";
            ASSERT_TRUE(kept) << "lost when killed after change " << step;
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
    ChildTestRun::adoptParentFolders();
    LibraryStore store(QUrl::fromLocalFile(qEnvironmentVariable("SKIMWELL_LIBRARY")));
    qputenv("SKIMWELL_SHIM_ARMED", "1");
    store.migrateLegacyDownloads();
    qunsetenv("SKIMWELL_SHIM_ARMED");
    SettingsStore::shared().sync();
}

TEST(LegacyMoveChild, DISABLED_OpensTheLibrary)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    ChildTestRun::adoptParentFolders();
    LibraryStore store(QUrl::fromLocalFile(qEnvironmentVariable("SKIMWELL_LIBRARY")));
    store.migrateLegacyDownloads();
    const auto records = store.loadRecords();
    ASSERT_TRUE(records);
    store.pruneOrphans(*records);
    SettingsStore::shared().sync();
}

TEST_F(LegacyMoveDurabilityTest, AKillAtAnyStepOfARenameLosesNothing)
{
    killAtEveryStep();
}

TEST_F(LegacyMoveDurabilityTest, AKillAtAnyStepOfACopyToAnotherFileSystemLosesNothing)
{
    const TmpfsMount mount(QFile::decodeName(legacy()), 1 << 20);
    if (!mount.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    killAtEveryStep();
}

TEST_F(LegacyMoveDurabilityTest, WhatAppearsAtTheDestinationMeanwhileIsNeverReplaced)
{
    for (const bool acrossFileSystems : {false, true}) {
        SCOPED_TRACE(acrossFileSystems ? "across file systems" : "on one file system");
        std::optional<TmpfsMount> mount;
        if (acrossFileSystems) {
            mount.emplace(QFile::decodeName(legacy()), 1 << 20);
            if (!mount->isMounted())
                GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        lay();
        QProcessEnvironment extra = shimmed();
        extra.insert("SKIMWELL_SHIM_OCCUPY", folder.filePath("Library/Media/a.m4a"));
        const ChildTestRun moved = ChildTestRun::run("LegacyMoveChild.DISABLED_MovesLegacyDownloads", environment(extra));
        ASSERT_EQ(moved.end, ChildTestRun::End::passed) << moved.output.toStdString();
        EXPECT_EQ(readBytes(root() + "/Media/a.m4a"), "theirs");
        EXPECT_EQ(readBytes(legacy() + "/a.m4a"), "legacy audio");
        EXPECT_FALSE(recordedNames().contains("a.m4a"));
        EXPECT_EQ(QDir(folder.filePath("Library/Media")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"a.m4a"});
    }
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
    qsizetype removal = calls.size();
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i][0] == "unlink" && calls[i][1] == legacy() + "/a.m4a")
            removal = i;
    }
    ASSERT_LT(removal, calls.size());
    bool fileSynced = false;
    for (qsizetype i = 0; i < removal; ++i)
        fileSynced |= calls[i][0] == "fsync" && calls[i][1].startsWith(root() + "/Media/a.m4a");
    EXPECT_TRUE(fileSynced);
    EXPECT_TRUE(isSyncedBefore(calls, root() + "/Media", removal));
}

// A name the list of moved downloads cannot hold could not be kept from
// pruning, so that download stays where it is.
TEST_F(LegacyMoveDurabilityTest, ADownloadWhoseNameIsNotUtf8StaysInTheLegacyFolder)
{
    lay();
    writeBytes(legacy() + "/caf\xe9.m4a", "latin-1 audio");
    const ChildTestRun moved = ChildTestRun::run("LegacyMoveChild.DISABLED_MovesLegacyDownloads", environment({}));
    ASSERT_EQ(moved.end, ChildTestRun::End::passed) << moved.output.toStdString();
    startAgain();
    EXPECT_EQ(readBytes(legacy() + "/caf\xe9.m4a"), "latin-1 audio");
    EXPECT_EQ(readBytes(root() + "/Media/a.m4a"), "legacy audio");
}

// MARK: - Pruning

TEST_F(LibraryMoveDurabilityTest, PruningRemovesAnOrphanWhoseNameIsNotUtf8)
{
    writeLibrary();
    LibraryStore store(QUrl::fromLocalFile(QFile::decodeName(root())));
    const auto records = store.loadRecords();
    ASSERT_TRUE(records);
    LogCapture log;
    store.pruneOrphans(*records);
    EXPECT_FALSE(exists(root() + "/Media/caf\xe9.m4a"));
    EXPECT_FALSE(exists(root() + "/Media/plain.m4a"));
    EXPECT_EQ(log.texts("Skimwell.LibraryStore").filter("Pruning orphaned audio").size(), 2);
}

} // namespace
