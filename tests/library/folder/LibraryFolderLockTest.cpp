// One writer per library folder, whatever the instance guard knows: a second
// process, user or machine that finds the folder open is refused and told
// where it is open; a lock that cannot be had opens nothing; a holder that
// died leaves nothing that keeps the folder shut; switching folders lets go
// of the one left.

#include "library/VideoLibraryTestFixture.h"

#include "library/folder/LibraryMigration.h"
#include "platform/files/FolderLock.h"
#include "support/ChildTestRun.h"
#include "support/TestCaseName.h"
#include "support/VideoLibraryTestAccess.h"

#include <QSysInfo>

#include <csignal>
#include <unistd.h>

namespace {

// These two variables carry the order to the child process: which folder to open, and what it must
// find there.
const char* const rootVariable = "SKIMWELL_TEST_LOCKED_ROOT";
const char* const expectVariable = "SKIMWELL_TEST_LOCK_EXPECT";

// Answers an empty array if the file can't be opened.
QByteArray contentOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LibraryFolderLockTest : public VideoLibraryTestFixture
{
protected:
    VideoItemRecord writeOneItem()
    {
        VideoItemRecord record = youtubeRecord();
        writeLibrary({record});
        return record;
    }
    /// Another process of this test program opens the library folder; `expect`
    /// says what it must find ("refused by <pid>", "opened", "opened, then killed").
    ChildTestRun startElsewhere(const QString& expect, const QString& folderToOpen = {})
    {
        // Gives the child data and config folders of its own, so that the root it remembers
        // doesn't end up in this process's settings. The library folder is the one thing both
        // share.
        QProcessEnvironment environment;
        environment.insert("SKIMWELL_CHILD_DATA_HOME", folder.filePath("child data"));
        environment.insert("SKIMWELL_CHILD_CONFIG_HOME", folder.filePath("child config"));
        environment.insert(rootVariable, folderToOpen.isEmpty() ? root() : folderToOpen);
        environment.insert(expectVariable, expect);
        // The DISABLED_ prefix keeps the child's test out of an ordinary run. It is named here in
        // full, so the two names must be changed together.
        return ChildTestRun::run("LibraryFolderLockChild.DISABLED_OpensTheFolder", environment);
    }
    // The child looks for this exact beginning and cuts it off by its length, so the wording is
    // fixed on both sides.
    static QString refusedBy(qint64 pid) { return "refused by " + QString::number(pid); }
    /// Whether another opener could take the folder now.
    static bool isFree(const QString& folder) { return FolderLock(folder).state() == FolderLock::State::held; }
};

// The other start: a whole library of its own process, on the folder it is given.
TEST(LibraryFolderLockChild, DISABLED_OpensTheFolder)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    // Has to come before the settings are first used, which happens in the lines below.
    ChildTestRun::adoptParentFolders();
    const QString root = qEnvironmentVariable(rootVariable);
    const QString expect = qEnvironmentVariable(expectVariable);
    // The library looks up the remembered folder when it is constructed, so the folder must be
    // remembered first.
    LibraryLocation::rememberRoot(SettingsStore::shared(), QUrl::fromLocalFile(root));
    AppSettings settings(SettingsStore::shared());
    VideoLibrary library(settings, std::make_unique<ScriptedPipelineRunner>());
    if (expect.startsWith("refused by ")) {
        ASSERT_TRUE(library.isRootUnavailable());
        EXPECT_EQ(library.rootUnavailablePath(), root);
        EXPECT_FALSE(VideoLibraryTestAccess::store(library));
        EXPECT_EQ(library.rootUnavailableReason(), LibraryFolder::UnavailableReason::openElsewhere);
        const QString reason = library.rootUnavailableDetail();
        EXPECT_TRUE(reason.contains(QSysInfo::machineHostName())) << reason.toStdString();
        // "refused by " is 11 characters, so "refused by 4242" leaves 4242 and the message must
        // contain "(process 4242)".
        EXPECT_TRUE(reason.contains("(process " + expect.mid(11) + ")")) << reason.toStdString();
        EXPECT_TRUE(library.items().isEmpty());
        return;
    }
    ASSERT_FALSE(library.isRootUnavailable()) << library.rootUnavailableDetail().toStdString();
    EXPECT_EQ(library.items().size(), 1);
    if (expect == "opened, then killed") {
        // SIGKILL ends the process without flushing stdio, and the parent would lose the output it
        // prints on a failure.
        std::fflush(stdout);
        // No destructor runs either, so the library never gets to give up its lock.
        std::raise(SIGKILL); // holding the folder
    }
}

TEST_F(LibraryFolderLockTest, ASecondProcessFindsTheFolderHeldAndIsToldWhere)
{
    const VideoItemRecord record = writeOneItem();
    VideoLibrary& lib = open();
    ASSERT_FALSE(lib.isRootUnavailable());
    // Read after opening, so that anything this library wrote while loading isn't blamed on the
    // child.
    const QByteArray manifest = contentOf(path("library.json"));

    // This process holds the folder, so its own id is the one the child must be told. The checks
    // themselves run in the child and arrive here as passed or not.
    const ChildTestRun child = startElsewhere(refusedBy(::getpid()));
    EXPECT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
    EXPECT_EQ(contentOf(path("library.json")), manifest) << "the refused start wrote nothing";
    EXPECT_TRUE(QFileInfo::exists(path(folderName(record.id) + "/transcript.json")));

    close(); // the library lets go of its folder
    EXPECT_FALSE(QFileInfo::exists(path(FolderLock::fileName))) << "the folder is left as it was";
    const ChildTestRun next = startElsewhere("opened");
    EXPECT_EQ(next.end, ChildTestRun::End::passed) << next.output.toStdString();
}

TEST_F(LibraryFolderLockTest, AHolderThatWasKilledLeavesTheFolderFree)
{
    writeOneItem();
    const ChildTestRun killed = startElsewhere("opened, then killed");
    ASSERT_EQ(killed.end, ChildTestRun::End::killed) << killed.output.toStdString();
    // Makes sure the leftover file is really there. The opening below then shows that the file
    // alone doesn't mean the folder is held.
    ASSERT_TRUE(QFileInfo::exists(path(FolderLock::fileName))) << "a killed holder leaves its file";

    VideoLibrary& lib = open();
    EXPECT_FALSE(lib.isRootUnavailable()) << lib.rootUnavailableDetail().toStdString();
    EXPECT_EQ(lib.items().size(), 1);
}

TEST_F(LibraryFolderLockTest, SwitchingFoldersLetsGoOfTheOneLeftAndHoldsTheNext)
{
    writeOneItem();
    const QString other = folder.filePath("Other");
    {
        // Makes the second folder a library with an empty manifest. The block ends the store's
        // life before the library under test goes there.
        LibraryStore store(QUrl::fromLocalFile(other));
        store.manifest().save({});
    }
    VideoLibrary& lib = open();
    // Asked before the switch as well: "free" after it says something only if the folder was held
    // until then.
    EXPECT_FALSE(isFree(root()));
    lib.reconnectLibrary(QUrl::fromLocalFile(other));
    ASSERT_FALSE(lib.isRootUnavailable());
    EXPECT_TRUE(isFree(root()));
    EXPECT_FALSE(isFree(other));

    const ChildTestRun child = startElsewhere(refusedBy(::getpid()), other);
    EXPECT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();
}

TEST_F(LibraryFolderLockTest, SwitchingToAFolderHeldElsewhereLeavesTheLibraryUnavailableSayingWhere)
{
    writeOneItem();
    const QString other = folder.filePath("Other");
    {
        LibraryStore store(QUrl::fromLocalFile(other));
        store.manifest().save({});
    }
    // Named, so that it lives to the end of the test. A temporary would have let go before
    // reconnectLibrary() gets there.
    const FolderLock elsewhere(other); // another opener, as this process is one
    ASSERT_EQ(elsewhere.state(), FolderLock::State::held);
    VideoLibrary& lib = open();
    lib.reconnectLibrary(QUrl::fromLocalFile(other));
    // A refused switch doesn't fall back to the folder it came from: the library stays without
    // one, and the old folder is free for others.
    EXPECT_TRUE(lib.isRootUnavailable());
    EXPECT_EQ(lib.rootUnavailablePath(), other);
    EXPECT_TRUE(lib.rootUnavailableDetail().contains("(process " + QString::number(::getpid()) + ")"));
    EXPECT_TRUE(lib.items().isEmpty());
    EXPECT_TRUE(isFree(root())) << "the folder left is let go of";
}

// The lock is no file of the library: a move neither copies it nor takes it for one of the user's.
TEST_F(LibraryFolderLockTest, AMoveNeitherCopiesTheLockNorCountsItAsTheLibrarys)
{
    const VideoItemRecord record = writeOneItem();
    VideoLibrary& lib = open();
    ASSERT_FALSE(lib.isRootUnavailable());
    // The library is open, so the lock file lies in the root at this moment and has to be left out
    // of the list.
    EXPECT_EQ(LibraryLocation::migrationEntries(root()),
              (QStringList{"library.json", "Media", folderName(record.id)}));
    const QString destination = folder.filePath("Moved");
    QDir().mkpath(destination);
    LibraryLocation::migrate(root(), destination, [](double) {}, {});
    EXPECT_FALSE(QFileInfo::exists(destination + '/' + FolderLock::fileName));
    EXPECT_TRUE(QFileInfo::exists(destination + "/library.json"));
}

// MARK: - A lock that cannot be had

struct UnusableLock {
    const char* name;
    // Puts something in the place of the lock file before the library opens. `elsewhere` is a path
    // outside the library folder for cases that need a second file.
    std::function<void(const QString& lockPath, const QString& elsewhere)> arrange;
};

void PrintTo(const UnusableLock& c, std::ostream* os)
{
    *os << c.name;
}

class UnusableLockTest : public LibraryFolderLockTest, public ::testing::WithParamInterface<UnusableLock>
{
};

TEST_P(UnusableLockTest, OpensNothingAndSaysSo)
{
    const VideoItemRecord record = writeOneItem();
    GetParam().arrange(path(FolderLock::fileName), folder.filePath("elsewhere"));
    // Taken before opening, unlike in the tests above: here the opening itself must not write.
    const QByteArray manifest = contentOf(path("library.json"));

    VideoLibrary& lib = open();
    EXPECT_TRUE(lib.isRootUnavailable());
    EXPECT_EQ(lib.rootUnavailablePath(), root());
    EXPECT_TRUE(lib.rootUnavailableDetail().startsWith("The library folder couldn't be locked"))
        << lib.rootUnavailableDetail().toStdString();
    EXPECT_TRUE(lib.items().isEmpty());
    // A save on a library that opened nothing must do nothing. The manifest still has its one
    // record, where writing the empty list of items would have wiped it.
    VideoLibraryTestAccess::save(lib);
    EXPECT_EQ(contentOf(path("library.json")), manifest);
    EXPECT_TRUE(QFileInfo::exists(path(folderName(record.id))));
}

INSTANTIATE_TEST_SUITE_P(
    LockFile, UnusableLockTest,
    ::testing::Values(UnusableLock{"AFolderInItsPlace", [](const QString& lock, const QString&) { QDir().mkpath(lock); }},
                      UnusableLock{"ALinkInItsPlace",
                                   [](const QString& lock, const QString& elsewhere) {
                                       // Creates an empty file, closed again at once, so the link
                                       // leads to something that exists. It is refused for being a
                                       // link, not for leading nowhere.
                                       QFile(elsewhere).open(QIODevice::WriteOnly);
                                       QFile::link(elsewhere, lock);
                                   }}),
    [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
