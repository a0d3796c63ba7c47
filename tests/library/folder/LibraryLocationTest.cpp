/*
 * Checks how the library's folder is found, remembered and measured. The choice rests on two keys
 * in the settings, libraryRootBookmark and libraryRootPath: resolve() reads them and may renew the
 * bookmark, while rememberRoot() stores or removes them. With neither key set, the default folder
 * under the data folder is used. The tests seed the keys, call one of these functions, and look at
 * both the answer and what the settings hold afterwards.
 */
#include "library/folder/LibraryLocation.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/files/FileBookmark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using LibraryLocation::Resolved;

class LibraryLocationTest : public ::testing::Test
{
protected:
    // The settings store is shared by the whole process, so keys left by one test would change
    // what the next one resolves.
    void SetUp() override { SettingsStore::shared().clear(); }
    void TearDown() override { SettingsStore::shared().clear(); }

    SettingsStore& settings() { return SettingsStore::shared(); }
    QTemporaryDir folder;
    // Only names a path in the temporary folder; a test that needs the folder to exist has to make
    // it first.
    QString library() const { return folder.filePath("MyLibrary"); }
    QVariant bookmark() { return settings().value("libraryRootBookmark"); }
    QVariant path() { return settings().value("libraryRootPath"); }
};

TEST_F(LibraryLocationTest, SupportFoldersLieInTheDataFolder)
{
    // The expected paths are built from this variable, so the test run must set it; unset, it
    // would read as empty and the first expectation would become "/Skimwell/Models".
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    EXPECT_EQ(LibraryLocation::modelsDirectory().toLocalFile(), data + "/Skimwell/Models");
    EXPECT_EQ(LibraryLocation::mlxModelsDirectory().toLocalFile(), data + "/Skimwell/Models/MLX");
    EXPECT_EQ(LibraryLocation::binDirectory().toLocalFile(), data + "/Skimwell/bin");
    EXPECT_EQ(LibraryLocation::defaultRootURL().toLocalFile(), data + "/Skimwell/Library");
    // Asking for a support folder must not create it. This also relies on nothing else in the run
    // having made it.
    EXPECT_FALSE(QFileInfo::exists(LibraryLocation::modelsDirectory().toLocalFile()));
}

TEST_F(LibraryLocationTest, FirstLaunchUsesTheDefaultFolderAndWritesNothing)
{
    const Resolved resolved = LibraryLocation::resolve(settings());
    EXPECT_TRUE(resolved.isAvailable());
    EXPECT_EQ(resolved.url, LibraryLocation::defaultRootURL());
    EXPECT_FALSE(settings().contains("libraryRootBookmark"));
    EXPECT_FALSE(settings().contains("libraryRootPath"));
}

TEST_F(LibraryLocationTest, ResolutionTable)
{
    // The folder and the file must exist before the table is built, because its rows make
    // bookmarks of them and dereference the result at once. Gone is never created.
    QDir().mkpath(library());
    const QString file = folder.filePath("plain-file");
    QFile(file).open(QIODevice::WriteOnly);
    const QString gone = folder.filePath("Gone");

    // An invalid QVariant in either key column means that the key is absent from the settings.
    struct Case {
        const char* name;
        QVariant bookmark;
        QVariant path;
        Resolved::Kind kind;
        QString expected; // folder, or the last known path
    };
    // A bookmark that resolves to a folder wins over the path, so the row with "/nowhere" still
    // gives the library. One that does not, such as text, "{}" or a bookmark of a plain file,
    // leaves the decision to the path. If that is no folder either, the path is reported as the
    // last known one, or "(unknown)" when there is none.
    const Case cases[] = {
        {"only a path to a folder", {}, library(), Resolved::Kind::available, library()},
        {"bookmark holding text, path decides", QString("junk"), library(), Resolved::Kind::available, library()},
        {"bookmark of a file, path decides", *FileBookmark::create(file), library(), Resolved::Kind::available, library()},
        {"good bookmark, wrong path", *FileBookmark::create(library()), QString("/nowhere"), Resolved::Kind::available, library()},
        {"both present, folder deleted", QByteArray("{}"), gone, Resolved::Kind::unavailable, gone},
        {"unresolvable bookmark, no path", QByteArray("???"), {}, Resolved::Kind::unavailable, "(unknown)"},
        {"path that is a file", {}, file, Resolved::Kind::unavailable, file},
    };
    for (const Case& c : cases) {
        // Resolving can write a bookmark back, so without this the first row would leave one
        // behind for the rows after it.
        settings().clear();
        if (c.bookmark.isValid())
            settings().setValue("libraryRootBookmark", c.bookmark);
        if (c.path.isValid())
            settings().setValue("libraryRootPath", c.path);
        const Resolved resolved = LibraryLocation::resolve(settings());
        EXPECT_EQ(resolved.kind, c.kind) << c.name;
        if (c.kind == Resolved::Kind::available)
            EXPECT_EQ(resolved.url.toLocalFile(), c.expected) << c.name;
        else
            EXPECT_EQ(resolved.lastKnownPath, c.expected) << c.name;
    }
}

TEST_F(LibraryLocationTest, FindingTheFolderByPathRestoresTheBookmark)
{
    QDir().mkpath(library());
    settings().setValue("libraryRootPath", library());
    ASSERT_TRUE(LibraryLocation::resolve(settings()).isAvailable());
    // The type is checked before the bytes are used: a missing bookmark stops the test here
    // instead of reaching the dereference below.
    ASSERT_EQ(bookmark().typeId(), QMetaType::QByteArray);
    EXPECT_EQ(FileBookmark::resolve(bookmark().toByteArray())->path, library());
    EXPECT_EQ(path().toString(), library());
}

TEST_F(LibraryLocationTest, StaleBookmarkIsReplaced)
{
    QDir().mkpath(library());
    // A bookmark whose path now names another entry than the one it was made of.
    const QByteArray stale = QStringLiteral(R"({"path":"%1","device":0,"inode":0})").arg(library()).toUtf8();
    // Device and inode 0 do not match the real folder, so the bookmark still resolves by its path
    // but counts as stale. This makes sure the test starts from that state.
    ASSERT_TRUE(FileBookmark::resolve(stale)->isStale);
    settings().setValue("libraryRootBookmark", stale);
    settings().setValue("libraryRootPath", library());

    const Resolved resolved = LibraryLocation::resolve(settings());
    EXPECT_TRUE(resolved.isAvailable());
    EXPECT_EQ(resolved.url.toLocalFile(), library());
    // The path key alone would also lead to this folder, so the changed bytes and the fresh
    // bookmark are what show the replacement.
    EXPECT_NE(bookmark().toByteArray(), stale);
    EXPECT_FALSE(FileBookmark::resolve(bookmark().toByteArray())->isStale);
}

TEST_F(LibraryLocationTest, RememberingTheDefaultFolderRemovesBothKeys)
{
    const QString defaultPath = LibraryLocation::defaultRootURL().toLocalFile();
    QDir().mkpath(defaultPath);
    // A trailing slash or a "/./" still names the default folder. The keys are set anew for each
    // spelling, since the round before removed them and the checks would otherwise pass without
    // rememberRoot() doing anything.
    for (const QString& spelling : {defaultPath + "/", defaultPath + "/./", defaultPath}) {
        settings().setValue("libraryRootBookmark", QByteArray("x"));
        settings().setValue("libraryRootPath", QString("/x"));
        LibraryLocation::rememberRoot(settings(), QUrl::fromLocalFile(spelling));
        EXPECT_FALSE(settings().contains("libraryRootBookmark")) << spelling.toStdString();
        EXPECT_FALSE(settings().contains("libraryRootPath")) << spelling.toStdString();
    }
}

TEST_F(LibraryLocationTest, RememberingAFolderThatCannotBeBookmarkedKeepsThePath)
{
    // This folder is never created, so no bookmark can be made of it and the path is all that
    // remains to remember.
    LibraryLocation::rememberRoot(settings(), QUrl::fromLocalFile(folder.filePath("not-there")));
    EXPECT_FALSE(settings().contains("libraryRootBookmark"));
    EXPECT_EQ(path().toString(), folder.filePath("not-there"));
}

TEST_F(LibraryLocationTest, Sizes)
{
    QDir().mkpath(library() + "/sub");
    // A failed ASSERT_TRUE leaves only this lambda, not the test. The file closes when the lambda
    // returns, so its bytes are written out before any size is taken.
    auto write = [](const QString& path, qsizetype bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    };
    write(library() + "/.hidden", 10);
    write(library() + "/sub/.also-hidden", 5);
    // 10 bytes at the top and 5 in the subfolder make 15 only if hidden files and nested folders
    // are both counted.
    EXPECT_EQ(LibraryLocation::folderSize(QUrl::fromLocalFile(library())), 15);
    // Something that does not exist has size 0, for a folder here and for a file below.
    EXPECT_EQ(LibraryLocation::folderSize(QUrl::fromLocalFile(folder.filePath("missing"))), 0);
    EXPECT_EQ(LibraryLocation::fileSize(QUrl::fromLocalFile(library() + "/.hidden")), 10);
    EXPECT_EQ(LibraryLocation::fileSize(QUrl::fromLocalFile(folder.filePath("missing"))), 0);
}

} // namespace
