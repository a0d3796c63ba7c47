/*
 * Checks how an opened folder reports its entries, above all that "nothing is there" is kept apart
 * from "could not find out". The fixture lays out a file, a subfolder with a file in it, a working
 * link and a dangling one; the tests query single entries or list the whole folder. The later
 * tests put FolderFaults in place first, so that checks, opening or listing fail with a chosen
 * error number. A caller that took such a failure for absence could treat existing files as gone.
 */
#include "platform/files/OpenFolder.h"

#include "support/FolderFaults.h"
#include "support/TestCaseName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// A folder holding one entry of each kind, and one item folder below it.
class OpenFolderTest : public ::testing::Test
{
protected:
    // Leaves four names at the top level: dangling, file.txt, link and sub. The listing tests
    // depend on that number and on those names, so a new entry here changes what they must expect.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        touch("file.txt");
        ASSERT_TRUE(QDir(folder.path()).mkpath("sub"));
        touch("sub/inner.json");
        ASSERT_TRUE(QFile::link(folder.filePath("file.txt"), folder.filePath("link")));
        // The target is never created; a symbolic link can be made all the same.
        ASSERT_TRUE(QFile::link(folder.filePath("nowhere"), folder.filePath("dangling")));
    }
    void touch(const QString& name)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir folder;
};

struct EntryCase {
    const char* name;
    // Relative to the opened folder, and in bytes rather than as a QString.
    QByteArray path;
    OpenFolder::Entry entry;
};

class OpenFolderEntries : public OpenFolderTest, public ::testing::WithParamInterface<EntryCase>
{
};

TEST_P(OpenFolderEntries, TellWhatIsThereWithoutFollowingALinkAtTheEnd)
{
    const OpenFolder open(folder.path());
    ASSERT_TRUE(open.isOpen());
    // The enum values are compared as integers, so a failure prints readable numbers.
    EXPECT_EQ(int(open.entry(GetParam().path)), int(GetParam().entry));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenFolderEntries,
                         ::testing::Values(EntryCase{"a file", "file.txt", OpenFolder::Entry::file},
                                           EntryCase{"a folder", "sub", OpenFolder::Entry::folder},
                                           EntryCase{"a file in a folder", "sub/inner.json", OpenFolder::Entry::file},
                                           EntryCase{"a link to a file", "link", OpenFolder::Entry::link},
                                           EntryCase{"a link to nothing", "dangling", OpenFolder::Entry::link},
                                           EntryCase{"nothing", "missing", OpenFolder::Entry::none},
                                           EntryCase{"nothing in a folder", "sub/missing", OpenFolder::Entry::none},
                                           EntryCase{"nothing below a file", "file.txt/inner", OpenFolder::Entry::none}),
                         [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(OpenFolderTest, ListsNamesSortedAndTellsTheRegularFiles)
{
    const OpenFolder::Listing listing = OpenFolder(folder.path()).list();
    EXPECT_EQ(listing.names, QStringList({"dangling", "file.txt", "link", "sub"}));
    EXPECT_EQ(listing.regularFiles, QStringList({"file.txt"})); // links are no files of their own
}

TEST_F(OpenFolderTest, ListsOnlyNamesWithThePrefixGiven)
{
    touch("file.txt.old");
    // The prefix itself is a match as well as the longer name; the other entries of the fixture
    // are left out.
    EXPECT_EQ(OpenFolder::names(folder.path(), "file.txt"), QStringList({"file.txt", "file.txt.old"}));
}

TEST_F(OpenFolderTest, AFolderThatIsNotThereHasNoEntries)
{
    const OpenFolder missing(folder.filePath("missing"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(int(missing.entry("file.txt")), int(OpenFolder::Entry::none));
    EXPECT_TRUE(missing.list().names.isEmpty());
    EXPECT_TRUE(missing.list().isComplete); // it certainly holds nothing
    EXPECT_FALSE(OpenFolder(folder.filePath("file.txt")).isOpen()); // a file is no folder
    EXPECT_EQ(int(OpenFolder(folder.filePath("file.txt")).entry("x")), int(OpenFolder::Entry::none));
}

TEST_F(OpenFolderTest, AWholeListingSaysSo)
{
    EXPECT_TRUE(OpenFolder(folder.path()).list().isComplete);
}

// Only "no such entry" means that nothing is there; any other error of the
// disk leaves the answer open.
TEST_F(OpenFolderTest, AFailedCheckIsNoAbsence)
{
    // Each error gets its own FolderFaults, so only one is in force at a time. Even the name that
    // really is missing must come back as unknown, since the failed check proved nothing about it.
    for (const int error : {EIO, EACCES, ESTALE, ENOMEM}) {
        FolderFaults faults;
        faults.failChecks(folder.path(), error);
        const OpenFolder open(folder.path());
        EXPECT_EQ(int(open.entry("file.txt")), int(OpenFolder::Entry::unknown)) << error;
        EXPECT_EQ(int(open.entry("missing")), int(OpenFolder::Entry::unknown)) << error;
    }
    FolderFaults faults;
    // ENOTDIR is the exception: it says that a part of the path before the last is no folder, so
    // nothing can exist below it and the answer is certain.
    faults.failChecks(folder.path(), ENOTDIR);
    EXPECT_EQ(int(OpenFolder(folder.path()).entry("file.txt/inner")), int(OpenFolder::Entry::none));
}

TEST_F(OpenFolderTest, AFolderThatCouldNotBeOpenedTellsNothing)
{
    FolderFaults faults;
    // EMFILE means the process has no file descriptors left, which says nothing about the folder.
    // Unlike a missing folder, this one must therefore answer unknown and give an incomplete
    // listing.
    faults.failOpen(folder.path(), EMFILE);
    const OpenFolder open(folder.path());
    EXPECT_FALSE(open.isOpen());
    EXPECT_EQ(int(open.entry("file.txt")), int(OpenFolder::Entry::unknown));
    EXPECT_EQ(int(open.entry("missing")), int(OpenFolder::Entry::unknown));
    EXPECT_FALSE(open.list().isComplete);
}

TEST_F(OpenFolderTest, AListingThatEndsInAnErrorIsIncomplete)
{
    // One listing breaks off before its first name, the other after three. The folder holds four,
    // so both must come out shorter, and only isComplete tells the first from an empty folder.
    for (const int entries : {0, 3}) {
        FolderFaults faults;
        faults.cutListing(folder.path(), EIO, entries);
        const OpenFolder::Listing listing = OpenFolder(folder.path()).list();
        EXPECT_FALSE(listing.isComplete) << entries;
        EXPECT_LT(listing.names.size(), 4) << entries;
    }
}

} // namespace
