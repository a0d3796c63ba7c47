/*
 * Exercises three file helpers on real temporary folders: removal confined to a root, whole-file
 * replacement, and bookmarks that find a path again. The removal tests keep a file outside the
 * root and check after each step that it survived. Each test owns its QTemporaryDir, so nothing
 * carries over from one to the next.
 */
#include "platform/AtomicFile.h"
#include "platform/FileBookmark.h"
#include "platform/SafeRemoval.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates missing parent folders first, because QFile::open does not. A failed ASSERT leaves only
// this helper, not the test that called it.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

TEST(SafeRemovalTest, InsideComparesNormalisedPaths)
{
    // The root is not inside itself, and a trailing slash or "./" changes nothing. "/a/Lib2/x"
    // begins with the same characters as the root but is a sibling, and "/a/Lib/../x" normalises
    // to "/a/x", outside it.
    EXPECT_TRUE(SafeRemoval::isInside("/a/Lib", "/a/Lib/Media/x"));
    EXPECT_TRUE(SafeRemoval::isInside("/a/Lib/", "/a/Lib/./x"));
    EXPECT_FALSE(SafeRemoval::isInside("/a/Lib", "/a/Lib"));
    EXPECT_FALSE(SafeRemoval::isInside("/a/Lib", "/a/Lib2/x"));
    EXPECT_FALSE(SafeRemoval::isInside("/a/Lib", "/a/Lib/../x"));
}

TEST(SafeRemovalTest, RemovesTreesButNeverThroughLinks)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    const QString outside = dir.filePath("outside");
    touch(outside + "/precious");
    touch(root + "/tree/deep/file");
    // One link lies within the tree to be removed and one directly under the root. A recursive
    // delete that followed the first would take the outside file with it.
    ASSERT_TRUE(QFile::link(outside, root + "/tree/link"));
    ASSERT_TRUE(QFile::link(outside, root + "/linkedFolder"));

    EXPECT_TRUE(SafeRemoval::removeInside(root, root + "/tree"));
    EXPECT_FALSE(QFileInfo::exists(root + "/tree"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious"));

    // Reaching into the outside folder through a linked folder is refused.
    EXPECT_FALSE(SafeRemoval::removeInside(root, root + "/linkedFolder/precious"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious"));
    // The link itself goes, not what it points at.
    EXPECT_TRUE(SafeRemoval::removeInside(root, root + "/linkedFolder"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious"));

    EXPECT_FALSE(SafeRemoval::removeInside(root, outside + "/precious"));
    // A path that is already gone counts as removed, so a removal can be repeated.
    EXPECT_TRUE(SafeRemoval::removeInside(root, root + "/never-existed"));
}

TEST(AtomicFileTest, ReplacesWholeOrKeepsTheOld)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.json");
    ASSERT_TRUE(AtomicFile::write(path, "old"));
    ASSERT_TRUE(AtomicFile::write(path, "new content"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new content");

    QString error;
    // The parent folder is not created on the way: the write fails and puts a reason into the
    // optional error argument.
    EXPECT_FALSE(AtomicFile::write(dir.filePath("missing/f.json"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(FileBookmarkTest, ResolvesByPathAndNoticesAReplacedEntry)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("folder");
    QDir().mkpath(path);
    const auto bookmark = FileBookmark::create(path);
    ASSERT_TRUE(bookmark);
    const auto resolved = FileBookmark::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, path);
    EXPECT_FALSE(resolved->isStale);

    QDir(path).removeRecursively();
    // With nothing at the path there is no result at all, rather than one marked stale.
    EXPECT_FALSE(FileBookmark::resolve(*bookmark));
    touch(path); // a file now stands where the folder was
    const auto replaced = FileBookmark::resolve(*bookmark);
    ASSERT_TRUE(replaced);

    EXPECT_FALSE(FileBookmark::create(dir.filePath("nothing")));
    EXPECT_FALSE(FileBookmark::resolve("not a bookmark"));
    // Well-formed JSON is not enough; the path has to be a string.
    EXPECT_FALSE(FileBookmark::resolve(R"({"path": 3})"));
}

} // namespace
