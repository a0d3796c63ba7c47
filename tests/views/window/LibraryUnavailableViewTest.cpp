/*
 * Puts the library into its unavailable state in three ways and checks what the screen says and
 * how the user gets out of it. The root folder can be missing, locked by another holder, or
 * present with a manifest that fails to open. Each test causes the condition before opening the
 * library, then builds the view on that library with the path to show. Recovery goes through a
 * folder pick, after which the library itself is asked whether its root is available and which
 * items it loaded.
 */
#include "views/ViewTestFixture.h"

#include "platform/files/FolderLock.h"
#include "support/FolderFaults.h"

#include "views/widgets/ElidingLabel.h"
#include "views/window/LibraryUnavailableView.h"

#include <QFileDialog>
#include <QLabel>
#include <QSysInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

namespace {

class LibraryUnavailableViewTest : public ViewTestFixture
{
protected:
    VideoLibrary& openUnavailable()
    {
        // The folder has to be gone before open() runs, since that is when the library finds its
        // root missing.
        QDir(root()).removeRecursively();
        return open();
    }
};

TEST_F(LibraryUnavailableViewTest, ShowsTheLastKnownPathWithTheHomeFolderAsTilde)
{
    openUnavailable();
    // Built from the real home folder, so the tilde is expected for whichever account runs the
    // test.
    LibraryUnavailableView underHome(*library, QDir::homePath() + "/Music/Skimwell Library");
    EXPECT_EQ(underHome.shownPath(), "~/Music/Skimwell Library");
    LibraryUnavailableView elsewhere(*library, "/media/usb/Skimwell");
    EXPECT_EQ(elsewhere.shownPath(), "/media/usb/Skimwell");
    EXPECT_EQ(elsewhere.quitButton()->text(), "Quit");
    EXPECT_EQ(elsewhere.defaultFolderButton()->text(), "Use the Default Folder");
    EXPECT_EQ(elsewhere.locateButton()->text(), "Locate…");
    EXPECT_TRUE(elsewhere.locateButton()->isDefault());
    elsewhere.resize(760, 560);
    elsewhere.show();
    saveScreenshot(elsewhere, "LibraryUnavailableView");
}

TEST_F(LibraryUnavailableViewTest, ALongPathKeepsItsEnd)
{
    openUnavailable();
    // 11 + 12 * 22 + 16 = 291 characters, far more than two lines of 400 pixels can hold, so the
    // label has to shorten it.
    const QString path = "/media/usb/" + QString("very-long-folder-name/").repeated(12) + "Skimwell Library";
    LibraryUnavailableView view(*library, path);
    const QStringList lines = view.pathLabel()->shownLines(400);
    EXPECT_EQ(lines.size(), 2);
    // The cut is made at the front, because the end of the path names the library folder and tells
    // similar paths apart.
    EXPECT_TRUE(lines.first().startsWith(u'…'));
    EXPECT_TRUE(lines.join("").endsWith("Skimwell Library"));
}

TEST_F(LibraryUnavailableViewTest, AFolderWithoutALibraryShowsTheAlertAndTheScreenStays)
{
    openUnavailable();
    LibraryUnavailableView view(*library, root());
    view.show();
    const QString empty = folder.filePath("Empty");
    QDir().mkpath(empty);
    // Hands over the folder directly, as if it had been picked, so this test needs no file dialog.
    view.handleFolderPick(QUrl::fromLocalFile(empty));
    QMessageBox* alert = view.errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Not a Library Folder");
    EXPECT_EQ(alert->informativeText(), "That folder doesn't contain a Skimwell library.");
    saveScreenshot(*alert, "LibraryUnavailableView-not-a-library");
    alert->button(QMessageBox::Ok)->click();
    // The alert may go away only after events are processed, so the test waits up to 30 seconds
    // for the view to let go of it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.errorAlert(); }, 30'000));
    EXPECT_TRUE(library->isRootUnavailable());
}

TEST_F(LibraryUnavailableViewTest, LocatingAFolderThatHoldsALibrarySwitchesToIt)
{
    const QString moved = folder.filePath("Moved");
    {
        // Writes a complete library with one item. It must lie outside root(), because
        // openUnavailable() deletes that whole tree afterwards, and the block ends the store
        // before the library reads the folder.
        LibraryStore store(QUrl::fromLocalFile(moved));
        VideoItemRecord record = youtubeRecord("Moved talk");
        store.manifest().save({record});
        store.itemFiles().writeTranscript({{0, 1, "Hello"}}, record.id);
        store.itemFiles().writeSummary("Summary", record.id);
    }
    openUnavailable();
    LibraryUnavailableView view(*library, root());
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    // The key goes to the view and not to the button, so it can open the picker only because
    // "Locate…" is the default button.
    QTest::keyClick(&view, Qt::Key_Return);
    QFileDialog* picker = view.folderPicker();
    ASSERT_TRUE(picker) << "Return presses Locate…";
    EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
    picker->setDirectory(folder.path());
    picker->selectFile(moved);
    // The checks follow without waiting, so the library must have switched by the time accept()
    // returns.
    static_cast<QDialog*>(picker)->accept();
    EXPECT_FALSE(library->isRootUnavailable());
    ASSERT_EQ(library->items().size(), 1);
    EXPECT_EQ(library->items()[0]->title(), "Moved talk");
}

TEST_F(LibraryUnavailableViewTest, ALibraryOpenElsewhereSaysWhereAndLocateReadsItAgain)
{
    {
        LibraryStore store(QUrl::fromLocalFile(root()));
        VideoItemRecord record = youtubeRecord("Shared talk");
        store.manifest().save({record});
        store.itemFiles().writeTranscript({{0, 1, "Hello"}}, record.id);
    }
    // Taken before open(), so the library meets a lock that is already held. A pointer owns it so
    // that the test can release it midway.
    auto elsewhere = std::make_unique<FolderLock>(root()); // as another computer holds it
    ASSERT_EQ(elsewhere->state(), FolderLock::State::held);
    open();
    ASSERT_TRUE(library->isRootUnavailable());
    LibraryUnavailableView view(*library, *library->rootUnavailablePath());
    EXPECT_EQ(view.title(), "Library Folder in Use");
    // The lock was made by this very process, so the host, user and process number in the text are
    // the test's own.
    EXPECT_EQ(view.description(), "This library is open in Skimwell on “" + QSysInfo::machineHostName()
                                      + "” for the user “" + FolderLock::thisProcess().user + "” (process "
                                      + QString::number(QCoreApplication::applicationPid()) + ").");
    EXPECT_EQ(view.explanationLabel()->text(),
              "Quit Skimwell where the library is open, then choose Locate… to open it here.");
    EXPECT_EQ(view.pathLabel()->text(), view.shownPath());
    view.resize(760, 560);
    view.show();
    saveScreenshot(view, "LibraryUnavailableView-open-elsewhere");

    view.handleFolderPick(QUrl::fromLocalFile(root())); // still held: the screen stays, saying so
    EXPECT_TRUE(library->isRootUnavailable());
    EXPECT_EQ(view.title(), "Library Folder in Use");
    elsewhere.reset(); // closed there
    // The same pick that failed a moment ago now succeeds on the same view: the lock is tried
    // afresh each time and the earlier refusal is not remembered.
    view.handleFolderPick(QUrl::fromLocalFile(root()));
    EXPECT_FALSE(library->isRootUnavailable());
    ASSERT_EQ(library->items().size(), 1);
    EXPECT_EQ(library->items()[0]->title(), "Shared talk");
}

// A folder that is there, whose manifest could not be read: the screen says
// so, and "Locate…" on that folder reads it again.
TEST_F(LibraryUnavailableViewTest, AManifestThatCouldNotBeReadSaysSoAndLocatingReadsItAgain)
{
    writeLibrary({youtubeRecord("Kept talk")});
    {
        // The fault lasts only as long as this object. Opening the library fails inside the block,
        // while the pick further down reads the untouched manifest normally.
        FolderFaults faults;
        faults.failOpen(path("library.json"), EIO);
        open();
    }
    ASSERT_TRUE(library->isRootUnavailable());
    LibraryUnavailableView view(*library, *library->rootUnavailablePath());
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains("Library Couldn't Be Read")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("The list of your library's items could not be read in"));
    const auto* explanation = view.findChild<QLabel*>("explanationLabel");
    ASSERT_TRUE(explanation);
    EXPECT_TRUE(explanation->text().startsWith("library.json could not be read (Input/output error). Nothing was "
                                               "loaded or changed."))
        << explanation->text().toStdString();
    // The path appears in full because the test's root does not lie under the home folder; there
    // it would begin with a tilde.
    EXPECT_EQ(view.shownPath(), root());
    view.resize(760, 560);
    view.show();
    saveScreenshot(view, "LibraryUnavailableView-unreadable-manifest");

    // Picking the folder that is already the root must count as a retry and not as a choice that
    // changes nothing.
    view.handleFolderPick(QUrl::fromLocalFile(root()));
    EXPECT_FALSE(view.errorAlert());
    EXPECT_FALSE(library->isRootUnavailable());
    ASSERT_EQ(library->items().size(), 1);
    EXPECT_EQ(library->items()[0]->title(), "Kept talk");
}

TEST_F(LibraryUnavailableViewTest, QuitAsksTheApplicationToQuit)
{
    openUnavailable();
    LibraryUnavailableView view(*library, root());
    // The view only emits a signal and does not end the application itself, which lets the test
    // count the request and carry on.
    QSignalSpy quit(&view, &LibraryUnavailableView::quitRequested);
    view.quitButton()->click();
    EXPECT_EQ(quit.count(), 1);
}

} // namespace
