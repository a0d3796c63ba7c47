/*
 * Checks what a folder opened through OpenFolder reports about its entries. The fixture fills a
 * temporary folder with a file, a subfolder holding a file, a link to a file and a link to
 * nothing. A parameterised suite asks for the kind of single paths, while the plain tests cover
 * listing, filtering by prefix and folders that cannot be opened. Links count as entries of their
 * own kind throughout.
 */
#include "platform/OpenFolder.h"

#include "support/TestCaseName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A folder holding one entry of each kind, and one item folder below it.
class OpenFolderTest : public ::testing::Test
{
protected:
    // The subfolder has to exist before its file is touched, since touch creates no parents. The
    // target "nowhere" is never created, which leaves "dangling" pointing at nothing.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        touch("file.txt");
        ASSERT_TRUE(QDir(folder.path()).mkpath("sub"));
        touch("sub/inner.json");
        ASSERT_TRUE(QFile::link(folder.filePath("file.txt"), folder.filePath("link")));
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
    QByteArray path;
    OpenFolder::Entry entry;
};

// Takes only the parameter interface: TestWithParam would bring in a second ::testing::Test base
// beside the fixture's.
class OpenFolderEntries : public OpenFolderTest, public ::testing::WithParamInterface<EntryCase>
{
};

TEST_P(OpenFolderEntries, TellWhatIsThereWithoutFollowingALinkAtTheEnd)
{
    const OpenFolder open(folder.path());
    ASSERT_TRUE(open.isOpen());
    // Both sides are cast to int, so a mismatch is printed as two plain numbers.
    EXPECT_EQ(int(open.entry(GetParam().path)), int(GetParam().entry));
}

// A link is reported as a link whether or not its target exists; following it would turn "link"
// into a file and "dangling" into none. Paths may lead through a subfolder.
INSTANTIATE_TEST_SUITE_P(Kinds, OpenFolderEntries,
                         ::testing::Values(EntryCase{"a file", "file.txt", OpenFolder::Entry::file},
                                           EntryCase{"a folder", "sub", OpenFolder::Entry::folder},
                                           EntryCase{"a file in a folder", "sub/inner.json", OpenFolder::Entry::file},
                                           EntryCase{"a link to a file", "link", OpenFolder::Entry::link},
                                           EntryCase{"a link to nothing", "dangling", OpenFolder::Entry::link},
                                           EntryCase{"nothing", "missing", OpenFolder::Entry::none},
                                           EntryCase{"nothing in a folder", "sub/missing", OpenFolder::Entry::none}),
                         [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(OpenFolderTest, ListsNamesSortedAndTellsTheRegularFiles)
{
    const OpenFolder::Listing listing = OpenFolder(folder.path()).list();
    // "inner.json" is absent because the listing does not descend into subfolders.
    EXPECT_EQ(listing.names, QStringList({"dangling", "file.txt", "link", "sub"}));
    EXPECT_EQ(listing.regularFiles, QStringList({"file.txt"})); // links are no files of their own
}

TEST_F(OpenFolderTest, ListsOnlyNamesWithThePrefixGiven)
{
    touch("file.txt.old");
    // The prefix may be the whole name, so the file itself is listed along with its longer
    // neighbour.
    EXPECT_EQ(OpenFolder::names(folder.path(), "file.txt"), QStringList({"file.txt", "file.txt.old"}));
}

TEST_F(OpenFolderTest, AFolderThatIsNotThereHasNoEntries)
{
    // A folder that failed to open can still be queried: entry gives none and the listing is
    // empty, so callers need not check isOpen first.
    const OpenFolder missing(folder.filePath("missing"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(int(missing.entry("file.txt")), int(OpenFolder::Entry::none));
    EXPECT_TRUE(missing.list().names.isEmpty());
    EXPECT_FALSE(OpenFolder(folder.filePath("file.txt")).isOpen()); // a file is no folder
}

} // namespace
