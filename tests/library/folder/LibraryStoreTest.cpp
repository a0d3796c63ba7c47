/*
 * Checks that constructing a LibraryStore on a path that does not exist yet creates the folder
 * with its Media subfolder and reports that subfolder as its media URL.
 */
#include "library/folder/LibraryStore.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LibraryStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString root() const { return folder.filePath("Lib"); }
};

TEST_F(LibraryStoreTest, ConstructorCreatesTheFolderAndItsMediaFolder)
{
    LibraryStore store(QUrl::fromLocalFile(root()));
    EXPECT_TRUE(QFileInfo(root() + "/Media").isDir());
    EXPECT_EQ(store.paths().mediaURL(), QUrl::fromLocalFile(root() + "/Media"));
}

} // namespace
