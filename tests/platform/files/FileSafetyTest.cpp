/*
 * Exercises the file operations that could lose a user's data: removal confined to a root,
 * whole-file replacement, bookmarks, moves, and names that are not valid UTF-8. Each disk test
 * builds a small tree in its own temporary folder, runs one operation and then checks both the
 * result and what had to stay untouched. Refusals matter as much as successes, so many tests look
 * again at the original after a call returns false. The full-disk test also needs a small mounted
 * file system and is skipped where none can be mounted.
 */
#include "platform/files/AtomicFile.h"
#include "platform/files/FileBookmark.h"
#include "platform/files/FileMove.h"
#include "platform/files/FileName.h"
#include "platform/files/SafeRemoval.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates missing parent folders first, so callers can name a deep path directly. A failed
// assertion here returns from this helper only; the calling test goes on, with the failure
// recorded.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

TEST(SafeRemovalTest, InsideComparesNormalisedPaths)
{
    EXPECT_TRUE(SafeRemoval::isInside("/a/Lib", "/a/Lib/Media/x"));
    EXPECT_TRUE(SafeRemoval::isInside("/a/Lib/", "/a/Lib/./x"));
    // A root is not inside itself, so a removal can never take the root.
    EXPECT_FALSE(SafeRemoval::isInside("/a/Lib", "/a/Lib"));
    // Comparing bare string prefixes would accept this one, since "/a/Lib2/x" starts with
    // "/a/Lib"; the match must end at a separator.
    EXPECT_FALSE(SafeRemoval::isInside("/a/Lib", "/a/Lib2/x"));
    // The ".." is resolved before comparing: the path becomes "/a/x", which is outside.
    EXPECT_FALSE(SafeRemoval::isInside("/a/Lib", "/a/Lib/../x"));
}

TEST(SafeRemovalTest, RemovesTreesButNeverThroughLinks)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    const QString outside = dir.filePath("outside");
    touch(outside + "/precious");
    touch(root + "/tree/deep/file");
    // A link within the tree being removed: a recursive removal that followed it would delete the
    // file in the outside folder.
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
    // An entry that does not exist counts as removed, so a removal can be repeated without
    // reporting failure.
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
    // The parent folder does not exist and is not created by the write; the failure must also fill
    // in the reason.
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
    EXPECT_FALSE(FileBookmark::resolve(*bookmark));
    touch(path); // a file now stands where the folder was
    const auto replaced = FileBookmark::resolve(*bookmark);
    ASSERT_TRUE(replaced);

    EXPECT_FALSE(FileBookmark::create(dir.filePath("nothing")));
    EXPECT_FALSE(FileBookmark::resolve("not a bookmark"));
    // Well-formed JSON is not enough: a path that is a number instead of a text is refused too.
    EXPECT_FALSE(FileBookmark::resolve(R"({"path": 3})"));
}

// The fallback of a move between file systems, run on one: a folder arrives
// whole with its link still a link, and the original goes.
TEST(FileMoveTest, CopyThenRemoveCarriesAFolderAndItsLinks)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("from/show");
    touch(source + "/a.mp3");
    touch(source + "/deep/b.mp3");
    // The target is relative, so it is looked up from the folder the link is in. Copied as a link,
    // it leads to "to/show/a.mp3"; with an absolute target it would still point into the source,
    // which is gone by then.
    ASSERT_TRUE(QFile::link("a.mp3", source + "/latest"));
    // Only the parent is made. The destination "to/show" itself must not exist yet, because a move
    // never replaces an entry.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("to")));

    QString error;
    ASSERT_TRUE(FileMove::copyThenRemove(source, dir.filePath("to/show"), &error)) << error.toStdString();

    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_TRUE(QFileInfo(dir.filePath("to/show/a.mp3")).isFile());
    EXPECT_TRUE(QFileInfo(dir.filePath("to/show/deep/b.mp3")).isFile());
    EXPECT_EQ(QFileInfo(dir.filePath("to/show/latest")).symLinkTarget(), dir.filePath("to/show/a.mp3"));
}

TEST(FileMoveTest, NeverReplacesAnEntryAtTheDestination)
{
    QTemporaryDir dir;
    touch(dir.filePath("a.mp3"));
    QFile existing(dir.filePath("b.mp3"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("the user's");
    // Closing writes the buffered text to disk before the moves run, and lets the same object be
    // opened for reading afterwards.
    existing.close();

    QString error;
    EXPECT_FALSE(FileMove::move(dir.filePath("a.mp3"), dir.filePath("b.mp3"), &error));
    EXPECT_FALSE(error.isEmpty());
    // The copying path has to refuse an occupied destination by itself, not only through move().
    EXPECT_FALSE(FileMove::copyThenRemove(dir.filePath("a.mp3"), dir.filePath("b.mp3")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("a.mp3")));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "the user's");
}

TEST(FileMoveTest, AFailedCopyLeavesTheOriginalAndNoPart)
{
    QTemporaryDir dir;
    touch(dir.filePath("from/a.mp3"));
    EXPECT_FALSE(FileMove::copyThenRemove(dir.filePath("from"), dir.filePath("missing/folder/to")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("from/a.mp3")));
    // Not even the missing parent folders of the destination may be left behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

} // namespace

namespace {

// Names as bytes: whatever a folder holds decodes to a text that encodes back
// to the same bytes; plain UTF-8 stays plain text.
TEST(FileNameTest, EveryNameEncodesBackToItsBytes)
{
    const QByteArray names[] = {"plain.m4a", "caf\xe9.m4a", "notes-\xff.txt", "\xc3\xa9t\xc3\xa9.m4a",
                                "\xed\xb3\xbf", "\xf0\x9f\x8e\xa7 \xc3", "\xc0\xaf", "\xf4\x90\x80\x80", ""};
    for (const QByteArray& name : names) {
        EXPECT_EQ(FileName::encode(FileName::decode(name)), name) << name.toHex().constData();
        // Invalid bytes turn into replacement characters in QString::fromUtf8 and do not encode
        // back, so a name counts as text exactly when this round trip gives the same bytes.
        EXPECT_EQ(FileName::isText(name), QString::fromUtf8(name).toUtf8() == name) << name.toHex().constData();
    }
    EXPECT_EQ(FileName::decode("\xc3\xa9t\xc3\xa9"), QString::fromUtf8("été"));
    // Plain UTF-8 decoding would give both names the same text, and two different files would then
    // look like one.
    EXPECT_NE(FileName::decode("caf\xe9"), FileName::decode("caf\xe8"));
}

} // namespace

namespace {

// Onto a full file system the move fails with the system's reason, keeps the
// original and leaves no part of the copy behind.
TEST(FileMoveTest, AFullDiskKeepsTheOriginalAndSaysWhy)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("from/large.m4a");
    QDir().mkpath(dir.filePath("from"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four times the 128 KiB the mount is given below, so the copy cannot fit.
    file.write(QByteArray(512 * 1024, 'a'));
    file.close();
    // The mount makes "to" a separate file system, which a rename cannot cross, so the move has to
    // copy. Being declared after `dir`, it is destroyed before the temporary folder is deleted.
    const TmpfsMount mount(dir.filePath("to"), 128 * 1024);
    if (!mount.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";

    QString error;
    EXPECT_FALSE(FileMove::move(source, dir.filePath("to/large.m4a"), &error));
    EXPECT_EQ(error, "No space left on device");
    EXPECT_EQ(QFileInfo(source).size(), 512 * 1024);
    EXPECT_TRUE(QDir(dir.filePath("to")).isEmpty());
}

} // namespace
