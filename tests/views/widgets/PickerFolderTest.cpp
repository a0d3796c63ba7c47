// The file and folder pickers open in the home folder, or where the last pick
// was made, never in the process's working folder.
#include "views/widgets/FolderPicker.h"
#include "views/widgets/PickerFolder.h"
#include "views/adding/MediaFilePicker.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class PickerFolderTest : public ::testing::Test
{
protected:
    QFileDialog* openFolderPicker()
    {
        return FolderPicker::open(&parent, QStringLiteral("testFolderPicker"), [](const QUrl&) {});
    }
    QFileDialog* openFilePicker() { return MediaFilePicker::open(&parent, [](const QUrl&) {}); }
    // Absolute on both sides of the comparisons, so a relative directory in the dialog cannot pass
    // by accident.
    static QString shownFolder(QFileDialog* dialog) { return dialog->directory().absolutePath(); }

    QWidget parent;
    QTemporaryDir folder;
};

TEST_F(PickerFolderTest, WithoutAnEarlierPickBothOpenInTheHomeFolder)
{
    // Were the two folders the same, a picker that opened in the working folder would pass
    // unnoticed.
    ASSERT_NE(QDir::currentPath(), QDir::homePath()) << "the working folder must differ for this test";
    // Whatever an earlier pick in this process noted is gone now.
    {
        // The folder is deleted when this block ends, so the remembered place no longer exists and
        // both pickers have to fall back to the home folder.
        QTemporaryDir gone;
        PickerFolder::remember(QUrl::fromLocalFile(gone.filePath("talk.m4a")));
    }
    QFileDialog* folderPicker = openFolderPicker();
    EXPECT_EQ(shownFolder(folderPicker), QDir::homePath());
    folderPicker->reject();
    QFileDialog* filePicker = openFilePicker();
    EXPECT_EQ(shownFolder(filePicker), QDir::homePath());
    filePicker->reject();
}

TEST_F(PickerFolderTest, ThePickersOpenWhereTheLastPickWasMade)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath("talks"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("libraries/mine"));
    const QString talk = folder.filePath("talks/talk.m4a");
    // Creates the empty file on disk, so that the dialog has an existing file to accept.
    QFile(talk).open(QIODevice::WriteOnly);

    QFileDialog* filePicker = openFilePicker();
    filePicker->selectFile(talk);
    // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so
    // the cast still runs the file dialog's own checks.
    static_cast<QDialog*>(filePicker)->accept();
    QFileDialog* folderPicker = openFolderPicker();
    EXPECT_EQ(shownFolder(folderPicker), QDir(folder.filePath("talks")).absolutePath());

    folderPicker->setDirectory(folder.filePath("libraries"));
    // Picking "libraries/mine" must note its parent, "libraries", whereas picking "talks/talk.m4a"
    // above noted the folder holding the file.
    folderPicker->selectFile(folder.filePath("libraries/mine"));
    static_cast<QDialog*>(folderPicker)->accept();
    filePicker = openFilePicker();
    EXPECT_EQ(shownFolder(filePicker), QDir(folder.filePath("libraries")).absolutePath())
        << "a picked folder is shown among its neighbours";
    filePicker->reject();
}

} // namespace
