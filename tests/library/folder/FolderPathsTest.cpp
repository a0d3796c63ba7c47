/*
 * Checks the mapping between file addresses and paths relative to the library folder in both
 * directions, each of which gives nothing for a place outside that folder or for the folder
 * itself.
 */
#include "library/folder/FolderPaths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FolderPathsTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString root() const { return folder.filePath("Lib"); }
};

TEST_F(FolderPathsTest, RelativePathAndAudioLocation)
{
    const FolderPaths paths(QUrl::fromLocalFile(root()));
    EXPECT_EQ(paths.relativePath(QUrl::fromLocalFile(root() + "/Media/a.m4a")), "Media/a.m4a");
    EXPECT_EQ(paths.relativePath(QUrl::fromLocalFile(root() + "/./Media/../Media/a.m4a")), "Media/a.m4a");
    // "Lib2" begins with the same letters as "Lib", so comparing bare text prefixes would take it
    // for a place inside.
    EXPECT_FALSE(paths.relativePath(QUrl::fromLocalFile(folder.filePath("Lib2/a.m4a"))));
    EXPECT_FALSE(paths.relativePath(QUrl::fromLocalFile(root())));
    // The two ".." steps cancel Media and then Lib, which leaves the file beside the library.
    EXPECT_FALSE(paths.relativePath(QUrl::fromLocalFile(root() + "/Media/../../x.m4a")));

    EXPECT_EQ(paths.audioURL("Media/a.m4a"), QUrl::fromLocalFile(root() + "/Media/a.m4a"));
    EXPECT_FALSE(paths.audioURL("/etc/passwd"));
    EXPECT_FALSE(paths.audioURL("../outside.m4a"));
    EXPECT_FALSE(paths.audioURL("Media/../../outside.m4a"));
    EXPECT_FALSE(paths.audioURL(""));
}

} // namespace
