/*
 * Drives the whole application object in process, over a temporary library with a scripted
 * pipeline and a fake media backend. start() builds the application from the fixture's settings,
 * showMainWindow() puts the library under the quit guard, and requestQuit() ends in the
 * quitApproved signal that the tests count. Modal questions are answered by a ModalAnswerer made
 * beforehand. The last test leaves the application out and checks the delivery of termination
 * signals by itself.
 */
#include "app/AppMenuBar.h"
#include "app/QuitGuard.h"
#include "app/SkimwellApp.h"
#include "app/TerminationSignals.h"

#include "BuildSettings.h"
#include "library/VideoLibraryTestFixture.h"
#include "platform/net/AppcastFeed.h"
#include "services/download/YtDlpInstaller.h"
#include "services/localserver/LocalServerModelList.h"
#include "support/FakeMediaBackend.h"
#include "support/ModalAnswerer.h"
#include "support/Screenshot.h"
#include "views/detail/DetailView.h"
#include "views/onboarding/WelcomeView.h"
#include "views/player/AudioPlayer.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SummarizationSettingsView.h"
#include "views/settings/SummaryPromptEditorView.h"
#include "views/widgets/PopoverPresenter.h"
#include "views/window/LibraryWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <csignal>

namespace {

// Owns the application under test. A test that builds objects the application refers to must reset
// app itself before they go out of scope; TearDown() then skips the cancelling and waiting.
class SkimwellAppTest : public VideoLibraryTestFixture
{
protected:
    void TearDown() override
    {
        if (app) {
            for (const auto& item : app->library().items()) {
                // An item without a running pipeline has no task.
                if (const auto task = item->pipelineTask())
                    task->cancel();
            }
            // Cancelled runs end while the event loop turns, and the runner belongs to the
            // application, so they are given up to a minute to end before it is destroyed. The
            // result is not checked: after a timeout the tear-down goes on.
            QTest::qWaitFor([&] {
                return std::all_of(runner->runs.cbegin(), runner->runs.cend(), [](const auto& run) { return run.ended; });
            }, 60'000);
        }
        // Goes before the base class's tear-down, because the application works with the settings
        // and the library folder of that class.
        app.reset();
        VideoLibraryTestFixture::TearDown();
    }
    // For a second start in the same test, call app.reset() first: the assignment below would
    // otherwise build the new application while the old one is still alive.
    SkimwellApp& start()
    {
        auto scripted = std::make_unique<ScriptedPipelineRunner>();
        // Taken before the move, which leaves the unique_ptr empty.
        runner = scripted.get();
        app = std::make_unique<SkimwellApp>(settings, std::move(scripted), std::make_unique<FakeMediaBackend>());
        return *app;
    }
    std::unique_ptr<SkimwellApp> app;
    // Owned by the application, so it dangles once app is reset.
    ScriptedPipelineRunner* runner = nullptr;
};

TEST_F(SkimwellAppTest, StartsWithOneLibraryAndOnePlayerSharedByTheWindow)
{
    writeLibrary({youtubeRecord("Restored talk")});
    SkimwellApp& a = start();
    EXPECT_EQ(a.library().items().size(), 1);
    EXPECT_FALSE(a.audioPlayer().currentItemID());
    // The application's style sets the tool tip delay, in milliseconds, for the whole process.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    EXPECT_FALSE(a.quitGuard().library()) << "guarded only once the window is on screen";

    a.showMainWindow();
    LibraryWindow& window = a.mainWindow();
    EXPECT_EQ(window.state(), LibraryWindow::State::library);
    EXPECT_EQ(a.quitGuard().library(), &a.library());
    EXPECT_EQ(&a.mainWindow(), &window);
    saveScreenshot(window, "SkimwellApp-main-window");
}

TEST_F(SkimwellAppTest, TheFileMenuWaitsWhileBusyOrWithoutALibraryFolder)
{
    settings.setDidSeeWelcomeIntro(true); // the onboarding screen opens on its add-media step
    SkimwellApp& a = start();
    a.showMainWindow();
    AppMenuBar* menus = a.menus();
    ASSERT_TRUE(menus);
    QStringList titles;
    for (QAction* action : menus->fileMenu()->actions())
        titles.append(action->isSeparator() ? QString("---") : action->text());
    EXPECT_EQ(titles, QStringList({"Add Media…", "Open File…", "---", "Settings…", "---", "Quit"}));
    EXPECT_EQ(menus->addMediaAction()->shortcut(), QKeySequence("Ctrl+N"));
    EXPECT_EQ(menus->openFileAction()->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(menus->quitAction()->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_TRUE(menus->addMediaAction()->isEnabled());

    // The request shows in two places: the library's flag and the popover of the screen now
    // visible.
    menus->addMediaAction()->trigger();
    EXPECT_TRUE(a.library().isAddPopoverPresented());
    ASSERT_TRUE(a.mainWindow().welcomeView());
    EXPECT_TRUE(a.mainWindow().welcomeView()->popoverPresenter()->isPresented())
        << "on the onboarding screen the menu opens the screen's popover";
    a.mainWindow().welcomeView()->popoverPresenter()->dismiss();

    // The new item makes the library busy. No event loop turn lies between this and the checks, so
    // the commands must be updated directly on the change.
    ASSERT_TRUE(a.library().addLink("https://youtu.be/abc"));
    EXPECT_FALSE(menus->addMediaAction()->isEnabled());
    EXPECT_FALSE(menus->openFileAction()->isEnabled());
    // Setting the stage by hand ends the busy state without the scripted run having finished.
    a.library().items()[0]->setStage(VideoItem::Stage::ready());
    EXPECT_TRUE(menus->openFileAction()->isEnabled());
    menus->openFileAction()->trigger();
    EXPECT_TRUE(a.library().isFileImporterPresented());
    ASSERT_TRUE(a.mainWindow().fileImporter());
    // Closes the dialog so that it is not left open when the application is torn down.
    a.mainWindow().fileImporter()->reject();
}

TEST_F(SkimwellAppTest, TheFileMenuIsOffWhileTheLibraryFolderIsMissing)
{
    // Removed before the start, so the application finds no folder from the beginning.
    QDir(root()).removeRecursively();
    SkimwellApp& a = start();
    a.showMainWindow();
    EXPECT_FALSE(a.menus()->addMediaAction()->isEnabled());
    EXPECT_FALSE(a.menus()->openFileAction()->isEnabled());
    QSignalSpy approved(&a, &SkimwellApp::quitApproved);
    EXPECT_TRUE(a.requestQuit()) << "nothing can be processing";
    EXPECT_EQ(approved.count(), 1);
}

TEST_F(SkimwellAppTest, TheMainWindowComesBackAtTheSizeAndPlaceItWasLeft)
{
    SkimwellApp& first = start();
    EXPECT_EQ(first.mainWindow().size(), LibraryWindow::defaultWindowSize) << "nothing stored yet";
    first.showMainWindow();
    LibraryWindow& window = first.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.setGeometry(QRect(QPoint(60, 40), QSize(1010, 777)));
    // The platform may apply the new geometry later, so the test waits for the size before it goes
    // on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(1010, 777); }, 60'000));
    // Read back instead of assumed: the comparison below then also holds if the platform chose
    // another position.
    const QRect left = window.geometry();
    ASSERT_TRUE(first.requestQuit());
    // Both applications use the fixture's settings object, so this shows that the geometry is
    // stored and restored; whether it reaches the file is the next test's subject.
    app.reset();

    SkimwellApp& second = start();
    second.showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second.mainWindow()));
    EXPECT_EQ(second.mainWindow().size(), QSize(1010, 777));
    EXPECT_EQ(second.mainWindow().geometry(), left);
}

// The process ends as soon as the quit is approved, with no turn of the event
// loop in which the settings would write themselves: what the quit stores
// must already be in the file.
TEST_F(SkimwellAppTest, TheWindowsPlaceIsInTheSettingsFileWhenTheQuitIsApproved)
{
    SkimwellApp& a = start();
    a.showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&a.mainWindow()));
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                       + "/Skimwell/Skimwell.json";
    ASSERT_TRUE(a.requestQuit());

    // The event loop does not turn between the return of requestQuit() and this read, so a write
    // put off until later would be missing here.
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << qPrintable(file);
    const QJsonObject written = QJsonDocument::fromJson(stored.readAll()).object();
    EXPECT_TRUE(written.contains(AppSettings::Keys::mainWindowGeometry)) << "the file holds: "
        << QJsonDocument(written).toJson().toStdString();
}

// Goes through closing the window, the Quit command and a direct request. Each answerer lives in a
// block of its own, so its count covers one question.
TEST_F(SkimwellAppTest, ClosingTheMainWindowPassesTheQuitGuard)
{
    SkimwellApp& a = start();
    a.showMainWindow();
    ASSERT_TRUE(a.library().addLink("https://youtu.be/abc"));
    ASSERT_TRUE(runner->waitForRuns(1));
    QSignalSpy approved(&a, &SkimwellApp::quitApproved);

    {
        ModalAnswerer cancel("Cancel");
        // close() returns false when the window refuses its close event, which is how Cancel shows
        // here.
        EXPECT_FALSE(a.mainWindow().close());
        EXPECT_EQ(cancel.answered, 1);
    }
    EXPECT_EQ(approved.count(), 0);
    EXPECT_TRUE(a.mainWindow().isVisible()) << "Cancel keeps the application open";
    EXPECT_FALSE(runner->runs[0].cancelled);
    {
        ModalAnswerer cancel("Cancel");
        a.menus()->quitAction()->trigger();
        EXPECT_EQ(cancel.answered, 1) << "the Quit command asks too";
    }
    {
        ModalAnswerer quit("Quit Anyway");
        EXPECT_TRUE(a.requestQuit());
        EXPECT_EQ(quit.answered, 1);
    }
    EXPECT_EQ(approved.count(), 1);
    // Approval does not wait for the scripted run, so its end is awaited before the flag is read.
    ASSERT_TRUE(runner->waitForEnd(0));
    EXPECT_TRUE(runner->runs[0].cancelled);
    // Would count a further question if one came up.
    ModalAnswerer none("Cancel");
    EXPECT_TRUE(a.requestQuit()) << "once quitting, it does not ask again";
    EXPECT_EQ(none.answered, 0);
}

// The manifest is read inside the quitApproved signal, the last moment before a real process would
// end, so a save finished later would not count.
TEST_F(SkimwellAppTest, QuitAnywayWritesTheLastSaveBeforeTheApplicationEnds)
{
    QList<VideoItemRecord> records;
    // A large manifest makes each save take longer, so the last one is likely to be under way when
    // the quit comes.
    for (int i = 0; i < 2000; ++i)
        records.append(youtubeRecord(QString("Talk %1").arg(i)));
    writeLibrary(records);
    SkimwellApp& a = start();
    a.showMainWindow();
    a.library().toggleStar(*a.library().items()[1999]);
    ASSERT_TRUE(a.library().addLink("https://youtu.be/abc"));
    ASSERT_TRUE(runner->waitForRuns(1));
    // The added link now stands at index 0, so index 1 is the first restored record. The link
    // itself is not written yet, which puts that record at index 0 in the file; the item starred
    // earlier at 1999 keeps that index there.
    a.library().toggleStar(*a.library().items()[1]); // the newest save, still being written

    QJsonArray written;
    // A failed ASSERT leaves just this lambda; written then stays empty and the size check below
    // fails the test.
    QObject::connect(&a, &SkimwellApp::quitApproved, [&] {
        QFile file(path("library.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        written = QJsonDocument::fromJson(file.readAll()).object().value("items").toArray();
    });
    {
        ModalAnswerer quit("Quit Anyway");
        EXPECT_TRUE(a.requestQuit());
        EXPECT_EQ(quit.answered, 1);
    }
    ASSERT_EQ(written.size(), 2000) << "the new item is not persisted yet";
    EXPECT_EQ(written[0].toObject().value("isStarred"), QJsonValue(true));
    EXPECT_EQ(written[1999].toObject().value("isStarred"), QJsonValue(true));
}

// raise() comes back before the question appears: the box opens while qWaitFor() turns the event
// loop. The answerers therefore have to outlive the waits. SIGTERM is used for the cancelled quit
// and SIGINT for the approved one, so both are covered.
TEST_F(SkimwellAppTest, ATerminationSignalIsAQuitRequest)
{
    SkimwellApp& a = start();
    a.showMainWindow();
    ASSERT_TRUE(a.library().addLink("https://youtu.be/abc"));
    ASSERT_TRUE(runner->waitForRuns(1));
    QSignalSpy approved(&a, &SkimwellApp::quitApproved);
    {
        ModalAnswerer cancel("Cancel");
        ::raise(SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor([&] { return cancel.answered == 1; }, 60'000));
        EXPECT_EQ(cancel.text, "“https://www.youtube.com/watch?v=abc” is still downloading.");
    }
    EXPECT_EQ(approved.count(), 0);
    EXPECT_FALSE(runner->runs[0].cancelled);

    ModalAnswerer quit("Quit Anyway");
    ::raise(SIGINT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return approved.count() == 1; }, 60'000));
}

TEST_F(SkimwellAppTest, CheckForUpdatesUsesTheBuildsFeed)
{
    SkimwellApp& a = start();
    a.showMainWindow();
    // The expected state is worked out from the build's own feed address, so the test holds for
    // builds with and without a feed.
    const bool buildHasFeed = AppcastFeed::isTrustedAddress(QUrl(QString::fromUtf8(BuildSettings::updateFeedUrl)));
    EXPECT_EQ(a.menus()->checkForUpdatesAction()->isEnabled(), buildHasFeed);
    // Repeats the check for an empty address without relying on isTrustedAddress().
    if (QByteArray(BuildSettings::updateFeedUrl).isEmpty())
        EXPECT_FALSE(a.menus()->checkForUpdatesAction()->isEnabled()) << "no feed in the build: off";
}

TEST_F(SkimwellAppTest, EveryWayToTheSettingsEndsAtTheShell)
{
    writeLibrary({youtubeRecord("Restored talk")});
    SkimwellApp& a = start();
    a.showMainWindow();
    // Hides the fixture's settings for the rest of this test.
    QSignalSpy settings(&a, &SkimwellApp::settingsRequested);
    a.menus()->settingsAction()->trigger();
    EXPECT_EQ(settings.count(), 1);
    ASSERT_TRUE(a.mainWindow().detailView());
    // Emitted directly, so no failed item is needed to bring up that view.
    emit a.mainWindow().detailView()->settingsRequested(); // the failure view's "Open Settings…"
    EXPECT_EQ(settings.count(), 2);
}

TEST_F(SkimwellAppTest, TheSettingsWindowIsMadeOnceAndRaisedOnEveryRequest)
{
    SkimwellApp& a = start();
    // The application keeps using these two objects after they are attached. As locals they die
    // before TearDown() runs, hence the reset at the end of the test.
    YtDlpInstaller installer(settings);
    LocalServerModelList localModels(settings);
    a.attachSettingsWindow(installer, localModels);
    EXPECT_EQ(a.settingsWindow(), nullptr) << "made on first use";

    a.showSettings();
    SettingsView* first = a.settingsWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // Closing just hides the window; the same object has to come back on the next request.
    first->close();

    a.showSettings();
    EXPECT_EQ(a.settingsWindow(), first);
    EXPECT_TRUE(first->isVisible());
    QApplication::processEvents(); // the pane's version read ends here
    app.reset();                   // before the installer and the model list it shows
}

// The settings window and the prompt editor it opens come up over the window
// they belong to, as a desktop places an application's secondary windows: a
// transient of it for the window manager, and centred over it by position.
TEST_F(SkimwellAppTest, TheSettingsWindowAndItsPromptEditorOpenOverTheWindowTheyBelongTo)
{
    SkimwellApp& a = start();
    a.showMainWindow();
    LibraryWindow& window = a.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The offscreen screen is 800 × 600: a smaller main window leaves room around it.
    const QRect screen = window.screen()->availableGeometry();
    // Lowers the window's minimum so that it cannot stand in the way of the size set below.
    window.setMinimumSize(QSize(200, 200));
    // On a screen that starts at (0, 0) the window reaches to x = 710 and y = 550, inside 800 ×
    // 600.
    const QRect placed(screen.topLeft() + QPoint(90, 50), QSize(620, 500));
    window.setGeometry(placed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.geometry() == placed; }, 60'000));
    YtDlpInstaller installer(settings);
    LocalServerModelList localModels(settings);
    a.attachSettingsWindow(installer, localModels);
    // Call it once the secondary window is exposed: before it is shown, a widget may have no
    // window handle and no final frame.
    const auto expectCentredOver = [](const QWidget& secondary, const QWidget& owner, const char* name) {
        EXPECT_EQ(secondary.windowHandle()->transientParent(), owner.windowHandle()) << name;
        const QPoint offset = secondary.frameGeometry().center() - owner.frameGeometry().center();
        // The tolerance covers rounding and is the sum of both distances: an offset of (2, -2)
        // gives 4 and passes, (3, 2) gives 5 and fails.
        EXPECT_LE(offset.manhattanLength(), 4) << name << " is centred over its window, off by " << offset.x()
                                               << ", " << offset.y();
    };

    a.showSettings();
    SettingsView& settingsWindow = *a.settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settingsWindow));
    expectCentredOver(settingsWindow, window, "the settings window");

    settingsWindow.summarizationPane().editPromptButton().click();
    SummaryPromptEditorView* editor = settingsWindow.summarizationPane().promptEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    expectCentredOver(*editor, settingsWindow, "the prompt editor");
    // Ends the editor before the settings window it belongs to is closed.
    editor->reject();

    // Moved away, closed and asked for again: over the main window again.
    settingsWindow.close();
    // Moved while hidden, so a window that merely reappeared where it was would fail the check
    // below.
    settingsWindow.move(0, 0);
    a.showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settingsWindow));
    expectCentredOver(settingsWindow, window, "the settings window opened again");
    QApplication::processEvents(); // the pane's version read ends here
    app.reset();                   // before the installer and the model list it shows
}

// Covers both states a later start can find, minimized and hidden; raising has to undo either one.
TEST_F(SkimwellAppTest, ALaterStartBringsTheMainWindowForward)
{
    SkimwellApp& a = start();
    a.showMainWindow();
    LibraryWindow& window = a.mainWindow();
    window.showMinimized();
    a.raiseMainWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());

    window.hide();
    a.raiseMainWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(&a.mainWindow(), &window) << "the same window, not a second one";
}

// Uses the signal receiver without an application object. The installation is asserted before the
// first raise(), because by default either signal would end the test process.
TEST(TerminationSignalsTest, TermAndInterruptArriveOnTheMainThread)
{
    TerminationSignals termination;
    ASSERT_TRUE(termination.isInstalled());
    QSignalSpy spy(&termination, &TerminationSignals::terminationRequested);
    ::raise(SIGINT);
    // The wait turns the event loop, through which the notification arrives.
    ASSERT_TRUE(spy.wait(60'000));
    // Taking the entry out empties the spy, so the first entry read further down belongs to
    // SIGTERM.
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), SIGINT);
    ::raise(SIGTERM);
    ASSERT_TRUE(spy.wait(60'000));
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), SIGTERM);
}

} // namespace
