/*
 * Exercises the library's main window as a whole: which screen it shows for a given library, how
 * drags, picked files and popovers pass between window and library, and how the window lays out,
 * paints and exposes its parts to a screen reader. The tests open the library through the
 * inherited fixture before makeWindow() builds the window on it; after that they change the
 * library or send events to the window and check what the other side did. The parameterised suites
 * go through showReadyItem(), which brings one finished item on screen at the size in WindowSize.
 * Their style and dark-palette variants put a desktop style or a palette around that same window
 * for its whole life.
 */
#include "views/ViewTestFixture.h"

#include "views/ContrastCheck.h"
#include "views/DarkPalette.h"
#include "views/DesktopStyle.h"
#include "views/detail/ItemHeaderView.h"
#include "views/detail/SummaryTabView.h"
#include "views/list/StageBar.h"
#include "views/list/VideoListFilterModel.h"
#include "views/list/VideoRowDelegate.h"
#include "views/summary/SummaryTextView.h"
#include "views/summary/SummaryView.h"

#include "platform/desktop/Pasteboard.h"
#include "services/summary/SummaryPrompts.h"
#include "support/TestCaseName.h"
#include "support/UrlRecorder.h"
#include "support/WaitForTask.h"
#include "views/adding/AddMediaPopover.h"
#include "views/adding/DropVeil.h"
#include "views/detail/DetailView.h"
#include "views/detail/ItemDetailView.h"
#include "views/detail/SummaryTextSizeControl.h"
#include "views/list/VideoListPanel.h"
#include "views/onboarding/WelcomeView.h"
#include "views/player/PlayPauseButton.h"
#include "views/sidebar/SidebarView.h"
#include "views/widgets/BadgeLabel.h"
#include "views/widgets/PopoverPresenter.h"
#include "views/widgets/ToolOverflowRow.h"
#include "views/window/LibraryMoveBanner.h"
#include "views/window/LibraryUnavailableView.h"
#include "views/window/LibraryWindow.h"

#include <QDragEnterEvent>
#include <QListView>
#include <QListWidget>
#include <QLabel>
#include <QMenu>
#include <QAccessible>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <vector>

namespace {

using State = LibraryWindow::State;

// The window is built on the fixture's library and player, so a test prepares those first and the
// window has to go before they do.
class LibraryWindowTest : public ViewTestFixture
{
protected:
    // Needs an opened library, because the fixture's pointers are dereferenced here. A second call
    // would destroy the first window and leave references to it dangling.
    LibraryWindow& makeWindow()
    {
        window = std::make_unique<LibraryWindow>(*library, *player);
        window->show();
        return *window;
    }
    void TearDown() override
    {
        // The window goes before the base class tears down the library and player it was built on.
        window.reset();
        ViewTestFixture::TearDown();
    }

    // Qt's drag events keep only a pointer to the mime data, so the caller has to hold the
    // returned owner for as long as an event uses it.
    static std::unique_ptr<QMimeData> payload(const QList<QUrl>& urls)
    {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }
    /// Drags `data` over the window; answers whether the window took the drag.
    bool dragOver(QMimeData& data)
    {
        // The event goes straight to the window, so no real drag or pointer is needed. The point
        // (400, 300) lies inside the window even at its minimum of 820 by 620.
        QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        return enter.isAccepted();
    }
    /// Drags `data` over the window and drops it; answers whether the drop was taken.
    bool drop(const QList<QUrl>& urls)
    {
        const auto data = payload(urls);
        // The enter comes first, as in a real drag, but its answer is not looked at: the drop is
        // sent even after a refused enter, so the window has to refuse the drop itself as well.
        dragOver(*data);
        QDropEvent dropped(QPointF(400, 300), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        return dropped.isAccepted();
    }
    // Touches the file before handing back its full path in the fixture's folder, so a test can
    // name a file inline in the call that uses it.
    QString file(const QString& name)
    {
        const QString path = folder.filePath(name);
        touch(path);
        return path;
    }
    // A QToolBar makes the button for an added action itself, so the button can only be reached
    // through that action. The answer is null when the bar has no tool button for it.
    QToolButton* addMediaButton() const
    {
        return qobject_cast<QToolButton*>(window->toolBar()->widgetForAction(window->addMediaAction()));
    }

    std::unique_ptr<LibraryWindow> window;
};

TEST_F(LibraryWindowTest, AnUnavailableFolderShowsItsScreenWithoutToolbarOrDrops)
{
    // The folder has to be gone before open(), since the window's state follows from what the
    // library found when it opened.
    QDir(root()).removeRecursively();
    open();
    LibraryWindow& w = makeWindow();
    EXPECT_EQ(w.state(), State::unavailable);
    ASSERT_TRUE(w.unavailableView());
    EXPECT_TRUE(w.unavailableView()->isVisible());
    EXPECT_FALSE(w.toolBar()->isVisible());
    saveScreenshot(w, "LibraryWindow-library-unavailable");

    // The same kind of file is taken on the onboarding screen, so a refusal here comes from the
    // state and not from the payload.
    const auto data = payload({QUrl::fromLocalFile(file("talk.mp3"))});
    EXPECT_FALSE(dragOver(*data));
    EXPECT_FALSE(w.isDropTargeted());
    EXPECT_FALSE(w.dropVeil()->isVisible());

    // Raising the flag must open nothing in this state. It is lowered by hand again so that it is
    // not still up when the click below moves the window on to onboarding.
    library->setFileImporterPresented(true);
    EXPECT_FALSE(w.fileImporter()) << "no file importer in this state";
    library->setFileImporterPresented(false);

    // The folder is back before the click but holds no items, which is why the window goes to
    // onboarding and not to the library view.
    QDir().mkpath(root());
    w.unavailableView()->findChild<QPushButton*>("useDefaultButton")->click();
    EXPECT_EQ(w.state(), State::onboarding);
    EXPECT_TRUE(library->isDefaultLocation());
}

TEST_F(LibraryWindowTest, AnEmptyLibraryShowsTheOnboardingScreenAndTakesDrops)
{
    open();
    LibraryWindow& w = makeWindow();
    EXPECT_EQ(w.state(), State::onboarding);
    ASSERT_TRUE(w.welcomeView());
    EXPECT_TRUE(w.welcomeView()->isVisible());
    EXPECT_FALSE(w.toolBar()->isVisible());
    saveScreenshot(w, "LibraryWindow-onboarding");

    // The state follows the number of items: this first one takes the window from onboarding to
    // the library view, and deleting it below leads back.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(file("talk.mp3"))}));
    EXPECT_EQ(w.state(), State::library);
    EXPECT_TRUE(w.splitView()->isVisible());
    EXPECT_TRUE(w.toolBar()->isVisible());
    EXPECT_EQ(library->items().size(), 1);

    library->deleteItem(library->items().first());
    EXPECT_EQ(w.state(), State::onboarding) << "removing the last item brings onboarding back";
}

TEST_F(LibraryWindowTest, TheLibraryViewHasThreeColumns)
{
    openWithEveryStage();
    LibraryWindow& w = makeWindow();
    EXPECT_EQ(w.state(), State::library);
    QSplitter* split = w.splitView();
    ASSERT_EQ(split->count(), 3);
    EXPECT_EQ(split->widget(0), w.sidebar());
    EXPECT_EQ(split->widget(1), w.listPanel());
    EXPECT_EQ(split->widget(2), w.detailView());
    EXPECT_EQ(w.sidebar()->minimumWidth(), 200);
    EXPECT_EQ(w.sidebar()->maximumWidth(), 240);
    EXPECT_EQ(w.listPanel()->minimumWidth(), 300);
    EXPECT_EQ(w.listPanel()->maximumWidth(), 420);
    EXPECT_EQ(w.minimumSize(), QSize(820, 620));
    EXPECT_EQ(w.size(), QSize(920, 700));
    // 500 by 400 is under the minimum in both directions. QWidget::resize() keeps to the minimum
    // size, so the window must stay larger than asked.
    w.resize(500, 400);
    EXPECT_GE(w.width(), 760);
    EXPECT_GE(w.height(), 620);
    w.resize(920, 700);
    library->setSelectedItemID(library->items()[4]->id());
    saveScreenshot(w, "LibraryWindow-library-view");
}

TEST_F(LibraryWindowTest, ColumnsKeepTheirWidthsWhileAnItemIsProcessed)
{
    const StagedItems items = openWithEveryStage();
    // Selected before the window exists, so the very first layout already has an item in the
    // detail pane.
    library->setSelectedItemID(items.transcribing->id());
    LibraryWindow& w = makeWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The baseline for every step below, read only once the window is exposed and its layout has
    // settled. With 920 px of window width, 220 + 340 leaves the detail pane at most 360 px, less
    // the two splitter handles.
    const QList<int> widths = w.splitView()->sizes();
    EXPECT_EQ(widths.value(0), 220);
    EXPECT_EQ(widths.value(1), 340);
    saveScreenshot(w, "LibraryWindow-summary-placeholder");
    auto* title = w.detailView()->findChild<QLabel*>("emptyTitle");
    ASSERT_TRUE(title && title->isVisible());
    // A label narrower than its minimum size hint would have its text cut off.
    EXPECT_LE(title->minimumSizeHint().width(), title->width()) << "the placeholder's title is shown whole";

    // The steps build on each other and must stay in order: one item goes from transcribing
    // through summarizing to ready, then the selection moves to another item and at last to none.
    // Each step changes what the detail pane shows, and a pane that asked for more room would push
    // the other two columns.
    const auto steps = std::vector<std::function<void()>>{
        [&] { items.transcribing->setStage(VideoItem::Stage::summarizing()); },
        [&] { items.transcribing->setSummaryText("## Points\n- the first point of the talk"); },
        [&] { items.transcribing->setStage(VideoItem::Stage::ready()); },
        [&] { library->setSelectedItemID(items.failed->id()); },
        [&] { library->setSelectedItemID(std::nullopt); },
    };
    for (size_t step = 0; step < steps.size(); ++step) {
        steps[step]();
        // Qt posts its layout requests as events; without running them the sizes would be read
        // before a step could have moved anything.
        QCoreApplication::processEvents();
        EXPECT_EQ(w.splitView()->sizes(), widths) << "step " << step;
    }
}

TEST_F(LibraryWindowTest, AtTheMinimumSizeEveryColumnIsWhole)
{
    const StagedItems items = openWithEveryStage();
    LibraryWindow& w = makeWindow();
    w.resize(LibraryWindow::minimumWindowSize);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QSplitter* split = w.splitView();
    // Each of these items puts different content in the detail pane, so the columns are measured
    // again after every selection.
    for (const auto& item : {items.transcribing, items.summarizing, items.failed, items.ready, items.missing}) {
        library->setSelectedItemID(item->id());
        QCoreApplication::processEvents();
        const std::string title = item->title().toStdString();
        int total = 0;
        for (int column = 0; column < split->count(); ++column) {
            QWidget* widget = split->widget(column);
            // A column below its minimum size hint means that the splitter squeezed it and that
            // something inside is clipped.
            EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << title << ", column " << column;
            EXPECT_GE(widget->height(), widget->minimumSizeHint().height()) << title << ", column " << column;
            total += widget->width();
        }
        // Three columns have two handles between them, so the column widths and two handle widths
        // must add up to the splitter's width exactly, without a gap or an overlap.
        EXPECT_EQ(total + 2 * split->handleWidth(), split->width()) << title;

        // The sum above would also hold for a splitter that reaches past the window's edge, so its
        // own width is checked against the window.
        EXPECT_LE(split->width(), w.width());
        for (const char* name : {"detailToolbar", "summaryTab", "transcriptTab", "itemTitle"}) {
            auto* part = w.detailView()->findChild<QWidget*>(name);
            ASSERT_TRUE(part) << name;
            // The parts can sit several layouts deep, so their position is mapped into the detail
            // view before it is compared with the view's rectangle.
            const QRect placed(part->mapTo(w.detailView(), QPoint()), part->size());
            EXPECT_TRUE(w.detailView()->rect().contains(placed)) << title << ": " << name;
            EXPECT_GE(part->width(), part->minimumSizeHint().width()) << title << ": " << name;
        }
    }
    library->setSelectedItemID(items.transcribing->id());
    // Set after the checks: the transcript text is only there for the screenshot.
    items.transcribing->setSegments({{0, 4, "The first words."}});
    saveScreenshot(w, "LibraryWindow-minimum-size");
}

TEST_F(LibraryWindowTest, TheToolbarButtonWaitsWhileAnItemProcessesAndOpensThePopover)
{
    const StagedItems items = openWithEveryStage();
    LibraryWindow& w = makeWindow();
    QAction* add = w.addMediaAction();
    EXPECT_EQ(add->text(), "Add Media");
    EXPECT_EQ(addMediaButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // The staged library holds items that are downloading, transcribing and summarizing, so the
    // button starts out disabled.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(addMediaButton()->toolTip(), "Wait for the current item to finish");

    // All three running items have to finish before the button comes back. The end of this test
    // shows the opposite direction, where a single item that starts summarizing again is enough to
    // disable it.
    for (const auto& item : {items.downloading, items.transcribing, items.summarizing})
        item->setStage(VideoItem::Stage::ready());
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(addMediaButton()->toolTip(), "Add a YouTube video, a podcast episode, or open a local file (Ctrl+N)");

    // The click is seen in two places: the library's flag goes up and the toolbar's presenter
    // shows the popover. Closing the popover below has to undo both.
    addMediaButton()->click();
    EXPECT_TRUE(library->isAddPopoverPresented());
    ASSERT_TRUE(w.addMediaPresenter()->isPresented());
    Popover* popover = w.addMediaPresenter()->popover();
    EXPECT_TRUE(qobject_cast<AddMediaPopover*>(popover->content()));
    // The button's lower edge, at y = height in its own coordinates, is mapped to the screen
    // before the popover's top is compared with it.
    EXPECT_GE(popover->geometry().top(), addMediaButton()->mapToGlobal(QPoint(0, addMediaButton()->height())).y())
        << "the popover opens below the button";
    saveScreenshot(*popover, "LibraryWindow-add-media-popover");

    // Here control runs the other way, from the popover back to the library. A flag left up would
    // claim a popover that no longer shows.
    popover->close();
    EXPECT_FALSE(library->isAddPopoverPresented()) << "closing lowers the flag";
    EXPECT_FALSE(w.addMediaPresenter()->isPresented());

    items.ready->setStage(VideoItem::Stage::summarizing());
    EXPECT_FALSE(add->isEnabled());
}

// The library takes no change while its folder moves, so the main window
// says that a move runs and lets nothing be changed until it has ended.
TEST_F(LibraryWindowTest, AMoveOfTheLibraryShowsAcrossTheWindowAndHoldsItsContent)
{
    // The one record is not processing, as the enabled button at the end shows. While the move
    // runs, only the move can be what disables it.
    writeLibrary({youtubeRecord("Kept while moving")});
    open();
    LibraryWindow& w = makeWindow();
    EXPECT_FALSE(w.moveBanner()->isVisible());
    const QString destination = folder.filePath("Moved");
    QDir().mkpath(destination);

    // The task is still pending when this returns, so the checks down to waitForTask() see the
    // window in the middle of the move. The window follows at once, with no events run before the
    // first check.
    auto task = library->startRelocation(library->planRelocation(QUrl::fromLocalFile(destination)));
    EXPECT_TRUE(w.moveBanner()->isVisible());
    EXPECT_FALSE(w.splitView()->isEnabled());
    EXPECT_FALSE(w.addMediaAction()->isEnabled());
    // Calls the window's drop handling directly, past the drag events, so the refusal is shown to
    // come from there and not only from a refused drag.
    EXPECT_FALSE(w.handleDrop({QUrl("https://youtu.be/during")}));
    saveScreenshot(w, "LibraryWindow-library-moving");
    waitForTask(std::move(task));

    EXPECT_FALSE(w.moveBanner()->isVisible());
    EXPECT_TRUE(w.splitView()->isEnabled());
    EXPECT_TRUE(w.addMediaAction()->isEnabled());
    EXPECT_EQ(library->rootURL(), QUrl::fromLocalFile(destination));
}

// The library has one flag for the add-media popover, while the window has two presenters for it,
// one on the onboarding screen and one at the toolbar. Only the one whose screen is showing may
// answer, or two popovers would open for one request.
TEST_F(LibraryWindowTest, TheOnboardingButtonSharesTheLibrarysPopoverFlag)
{
    settings.setDidSeeWelcomeIntro(true); // the popover belongs to the add-media step
    open();
    LibraryWindow& w = makeWindow();
    library->setAddPopoverPresented(true);
    ASSERT_TRUE(w.welcomeView()->popoverPresenter()->isPresented()) << "the presenter on screen opens";
    EXPECT_FALSE(w.addMediaPresenter()->isPresented()) << "the hidden toolbar's does not";
    library->setAddPopoverPresented(false);
    EXPECT_FALSE(w.welcomeView()->popoverPresenter()->isPresented());
}

TEST_F(LibraryWindowTest, AnAddMediaRequestThatNothingOnScreenCanShowDoesNotStickAround)
{
    open(); // the intro, whose step has no "Add Media" button
    LibraryWindow& w = makeWindow();
    // No events run between raising the flag and reading it, so the window has to answer within
    // the setter call. If the flag stayed up, the click on the toolbar button further down would
    // find it raised already.
    library->setAddPopoverPresented(true); // Ctrl+N
    EXPECT_FALSE(w.addMediaPresenter()->isPresented());
    EXPECT_FALSE(library->isAddPopoverPresented()) << "no presenter on screen: the flag comes down";

    library->setFileImporterPresented(true); // Ctrl+O
    ASSERT_TRUE(w.fileImporter());
    w.fileImporter()->selectFile(file("talk.m4a"));
    // QFileDialog declares accept() protected while QDialog has it public, hence the cast. The
    // call is virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(w.fileImporter())->accept();
    ASSERT_EQ(w.state(), State::library);
    // A newly added item counts as processing, which would keep the toolbar button disabled and
    // make the click below do nothing.
    library->items()[0]->setStage(VideoItem::Stage::ready());

    addMediaButton()->click();
    ASSERT_TRUE(w.addMediaPresenter()->isPresented()) << "the toolbar's button opens its popover";
    EXPECT_TRUE(library->isAddPopoverPresented());
    w.addMediaPresenter()->dismiss();
    EXPECT_FALSE(library->isAddPopoverPresented());

    // The second request goes through the flag instead of the button, and shows that dismissing
    // the popover left both ready for another round.
    library->setAddPopoverPresented(true); // Ctrl+N again
    EXPECT_TRUE(w.addMediaPresenter()->isPresented());
    w.addMediaPresenter()->dismiss();
}

TEST_F(LibraryWindowTest, APopoverThatGoesWithTheOnboardingScreenLowersTheFlag)
{
    settings.setDidSeeWelcomeIntro(true);
    open();
    LibraryWindow& w = makeWindow();
    library->setAddPopoverPresented(true);
    ASSERT_TRUE(w.welcomeView()->popoverPresenter()->isPresented());

    // A file arrives while the onboarding screen's popover is open: the screen goes, and its popover with it.
    EXPECT_TRUE(w.handleDrop({QUrl::fromLocalFile(file("talk.m4a"))}));
    ASSERT_EQ(w.state(), State::library);
    // The onboarding screen need not be gone the moment the state changes, so the test runs events
    // until it is, for at most 60 seconds. The flag is read only then, once the popover has gone
    // with its screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.welcomeView(); }, 60'000));
    EXPECT_FALSE(library->isAddPopoverPresented());
    library->items()[0]->setStage(VideoItem::Stage::ready());
    addMediaButton()->click();
    EXPECT_TRUE(w.addMediaPresenter()->isPresented());
    w.addMediaPresenter()->dismiss();
}

TEST_F(LibraryWindowTest, DraggingShowsTheVeilAndABusyLibraryRefusesTheDrop)
{
    openWithEveryStage();
    LibraryWindow& w = makeWindow();
    const auto data = payload({QUrl::fromLocalFile(file("talk.mp3"))});
    // The busy window still accepts the enter. Qt sends no move or leave events to a widget that
    // refused the enter, so without this the window could neither keep the veil up nor learn when
    // to take it down.
    EXPECT_TRUE(dragOver(*data));
    EXPECT_TRUE(w.isDropTargeted());
    EXPECT_TRUE(w.dropVeil()->isVisible());
    EXPECT_TRUE(w.dropVeil()->isBlocked());
    EXPECT_EQ(w.dropVeil()->symbolName(), "hourglass");
    EXPECT_EQ(w.dropVeil()->title(), "Wait for the current item to finish");
    EXPECT_EQ(w.dropVeil()->subtitle(), "Only one item processes at a time");
    // The veil lies over the window's content and must let mouse events through to what is below
    // it.
    EXPECT_TRUE(w.dropVeil()->testAttribute(Qt::WA_TransparentForMouseEvents));
    saveScreenshot(w, "LibraryWindow-drop-veil-blocked");

    QDragLeaveEvent leave;
    QApplication::sendEvent(&w, &leave);
    EXPECT_FALSE(w.isDropTargeted());
    EXPECT_FALSE(w.dropVeil()->isVisible());

    const qsizetype before = library->items().size();
    // The enter inside drop() brings the veil up again, so the refused drop has to take it down as
    // well as add nothing.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(file("other.mp3"))}));
    EXPECT_EQ(library->items().size(), before);
    EXPECT_FALSE(w.dropVeil()->isVisible());
}

TEST_F(LibraryWindowTest, ABusyWindowAnswersTheDragSourceWithNoAction)
{
    openWithEveryStage();
    LibraryWindow& w = makeWindow();
    const auto data = payload({QUrl::fromLocalFile(file("talk.mp3"))});
    // The events are built by hand here because dragOver() and drop() tell only whether an event
    // was accepted, while this test also needs the drop action.
    QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    // The enter carries two separate answers: accepting it keeps further drag events coming, as
    // the veil needs, while the drop action is what the drag source gets to see.
    EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction) << "no action is offered to the drag source";
    // This event reaches the window already accepted with a copy action, so the window has to take
    // back both; leaving the event alone would offer a copy.
    QDragMoveEvent move(QPoint(410, 300), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    move.acceptProposedAction(); // as the platform sends it after an accepted move
    QApplication::sendEvent(&w, &move);
    EXPECT_FALSE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::IgnoreAction);
    EXPECT_TRUE(w.dropVeil()->isVisible()) << "the veil still says why";

    QDropEvent dropped(QPointF(410, 300), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &dropped);
    EXPECT_FALSE(dropped.isAccepted());
    EXPECT_EQ(dropped.dropAction(), Qt::IgnoreAction) << "a refused drop reports no copy";
}

TEST_F(LibraryWindowTest, TheVeilInvitesTheDropWhenIdle)
{
    // One item that is not processing puts the window in the library view without making it busy,
    // so the veil shows its inviting form.
    writeLibrary({youtubeRecord()});
    open();
    LibraryWindow& w = makeWindow();
    const auto data = payload({QUrl("https://youtu.be/abc")});
    EXPECT_TRUE(dragOver(*data));
    EXPECT_FALSE(w.dropVeil()->isBlocked());
    EXPECT_EQ(w.dropVeil()->symbolName(), "arrow.down.circle");
    EXPECT_EQ(w.dropVeil()->title(), "Drop to transcribe & summarize");
    EXPECT_EQ(w.dropVeil()->subtitle(), "mp4 · mov · m4a · mp3 · wav");
    saveScreenshot(w, "LibraryWindow-drop-veil");
}

// The text file wins because it comes first in the list, although two audio files follow it and
// the file importer's filter leaves "*.txt" out. The title is the file name without its extension:
// "notes.txt" becomes "notes".
TEST_F(LibraryWindowTest, OnlyTheFirstDroppedFileIsAddedWhateverItsType)
{
    open();
    makeWindow();
    EXPECT_TRUE(drop({QUrl::fromLocalFile(file("notes.txt")), QUrl::fromLocalFile(file("b.mp3")),
                      QUrl::fromLocalFile(file("c.mp3"))}));
    ASSERT_EQ(library->items().size(), 1);
    EXPECT_EQ(library->items()[0]->title(), "notes");
    EXPECT_EQ(library->items()[0]->source().fileURL(), QUrl::fromLocalFile(folder.filePath("notes.txt")));
}

TEST_F(LibraryWindowTest, DroppedLinksGoToTheLibraryAsLinks)
{
    open();
    LibraryWindow& w = makeWindow();
    // A link that is neither a video nor a podcast episode is refused and adds nothing, and so is
    // an empty list of links.
    EXPECT_FALSE(drop({QUrl("https://example.com/some/page")}));
    EXPECT_TRUE(library->items().isEmpty());
    EXPECT_FALSE(w.handleDrop({}));

    // As with files, only the first of several links is used. The video ID is the part of the link
    // after "v=".
    EXPECT_TRUE(drop({QUrl("https://www.youtube.com/watch?v=dQw4w9WgXcQ"), QUrl("https://youtu.be/other")}));
    ASSERT_EQ(library->items().size(), 1);
    EXPECT_EQ(library->items()[0]->source().videoID(), "dQw4w9WgXcQ");

    // Finished by hand, because a library with an item still processing would refuse the next
    // drop.
    library->items()[0]->setStage(VideoItem::Stage::ready());
    auto text = std::make_unique<QMimeData>();
    // Only text is set and no URL list, so the window has to read the link out of the text. drop()
    // builds a URL payload and cannot be used for this, hence the separate enter and drop.
    text->setText("https://podcasts.apple.com/us/podcast/show/id1234567890?i=1000650000001");
    EXPECT_TRUE(dragOver(*text)) << "a link offered only as text is taken too";
    QDropEvent dropped(QPointF(400, 300), Qt::CopyAction, text.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    // Index 0 held the YouTube item a moment ago, so this also shows that a new item goes to the
    // front of the list.
    EXPECT_EQ(library->items()[0]->source().kind(), VideoItem::Source::Kind::podcastEpisode);
}

TEST_F(LibraryWindowTest, TheFileImporterAddsThePickedFile)
{
    open();
    LibraryWindow& w = makeWindow();
    const QString talk = file("talk.m4a");
    library->setFileImporterPresented(true);
    QFileDialog* importer = w.fileImporter();
    ASSERT_TRUE(importer);
    EXPECT_EQ(importer->fileMode(), QFileDialog::ExistingFile);
    // value(0) gives an empty string when there are no filters, so the first two checks would fail
    // cleanly instead of reading past the list.
    EXPECT_TRUE(importer->nameFilters().value(0).contains("*.m4a"));
    EXPECT_TRUE(importer->nameFilters().value(0).contains("*.mov"));
    EXPECT_FALSE(importer->nameFilters().value(0).contains("*.txt"));
    importer->reject();
    EXPECT_FALSE(library->isFileImporterPresented());
    EXPECT_TRUE(library->items().isEmpty()) << "cancelling adds nothing";

    library->setFileImporterPresented(true);
    // Fetched again after the flag went up a second time, since the earlier pointer belongs to the
    // dialog that was rejected.
    importer = w.fileImporter();
    ASSERT_TRUE(importer);
    importer->selectFile(talk);
    static_cast<QDialog*>(importer)->accept();
    ASSERT_EQ(library->items().size(), 1);
    EXPECT_EQ(library->items()[0]->source().fileURL(), QUrl::fromLocalFile(talk));
    EXPECT_FALSE(library->isFileImporterPresented());

    // While an item processes, a picked file is not added.
    library->setFileImporterPresented(true);
    // The file picked above is the one still processing, as nothing has set it to ready. The
    // importer opens all the same; the refusal comes only when a file is accepted.
    ASSERT_TRUE(w.fileImporter());
    w.fileImporter()->selectFile(file("second.m4a"));
    static_cast<QDialog*>(w.fileImporter())->accept();
    EXPECT_EQ(library->items().size(), 1);
}

TEST_F(LibraryWindowTest, TheUnavailableScreensQuitIsTheWindowsQuitRequest)
{
    QDir(root()).removeRecursively();
    open();
    LibraryWindow& w = makeWindow();
    // The spy has to be attached before the click, because a signal sent earlier would not be
    // counted.
    QSignalSpy quit(&w, &LibraryWindow::quitRequested);
    w.unavailableView()->findChild<QPushButton*>("quitButton")->click();
    EXPECT_EQ(quit.count(), 1);
}

// The main window at one of its sizes, showing a finished YouTube item whose
// header carries every badge.
struct WindowSize {
    // Goes into screenshot names as it stands and into test names through testCaseName().
    // GoogleTest allows only letters, digits and underscores there and needs the names in a suite
    // to be unique, while a name such as "Adwaita-default" has a hyphen.
    const char* name;
    QSize size;
    // Read only by LibraryWindowStyleTest; the other suites do not apply it.
    const char* style = "Fusion";
};

class LibraryWindowAtSizeTest : public LibraryWindowTest, public ::testing::WithParamInterface<WindowSize>
{
protected:
    // Fills the item first, then builds the window, resizes it and waits until the layout is
    // settled, so callers can measure the returned view at once. It uses EXPECT because
    // GoogleTest's ASSERT macros work only in functions that return void.
    ItemDetailView& showReadyItem()
    {
        staged = openWithEveryStage();
        ready = staged.ready;
        ready->setSegments({{0, 4, "The first words."}});
        ready->setSummaryText("## Points\n- the first point");
        ready->setDetectedLanguage(QString("en"));
        // A long name: the second header badge shows it after the word "Whisper", which makes that
        // badge a strain on a narrow header.
        ready->setWhisperModel(QString("large-v3-v20240930_626MB"));
        ready->setSummaryProvider(QString("builtin"));
        ready->setSummaryModel(QString("mlx-community/Qwen3-4B-Instruct-2507-4bit"));
        library->setSelectedItemID(ready->id());
        LibraryWindow& w = makeWindow();
        w.resize(GetParam().size);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        // A resize of a window already on screen goes through the platform and may take effect
        // after the exposure, so the size is waited for separately.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.size() == GetParam().size; }, 60'000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.detailView()->itemView());
        return *w.detailView()->itemView();
    }
    /// Whether `part` is on screen, whole, inside the detail pane.
    bool wholeInPane(const QWidget* part) const
    {
        // A hidden part fails even when its last geometry would fit. mapTo() needs an ancestor, so
        // `part` has to be somewhere inside the detail view.
        QWidget* pane = window->detailView();
        return part->isVisible() && pane->rect().contains(QRect(part->mapTo(pane, QPoint()), part->size()));
    }
    /// Chooses `button`'s entry in the "More" menu, opened as a click on "More" opens it.
    static void chooseInMenu(ToolOverflowRow& row, const QAbstractButton& button)
    {
        QMenu* menu = row.overflowMenu();
        // popup() returns at once, unlike exec(), so the test can go on and click in the open
        // menu.
        menu->popup(row.overflowButton()->mapToGlobal(QPoint(0, row.overflowButton()->height())));
        // A failed ASSERT leaves only this helper. The caller runs on and reports the command as
        // not done when its own wait ends.
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 60'000));
        // A menu entry is matched to the button it stands for by their shared object name, so
        // renaming one without the other breaks this lookup.
        QAction* entry = menu->findChild<QAction*>(button.objectName());
        ASSERT_TRUE(entry) << button.objectName().toStdString();
        ASSERT_TRUE(entry->isEnabled()) << button.objectName().toStdString();
        saveScreenshot(*menu, QString("LibraryWindow-detail-more-menu-%1").arg(GetParam().name));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }

    StagedItems staged;
    // The same pointer as staged.ready, kept for short; both are empty until showReadyItem() has
    // run.
    VideoLibrary::ItemPointer ready;
};

TEST_P(LibraryWindowAtSizeTest, EveryDetailCommandIsOnTheToolbarOrBehindMore)
{
    ItemDetailView& view = showReadyItem();
    ToolOverflowRow& row = *view.toolRow();
    saveScreenshot(*window, QString("LibraryWindow-detail-toolbar-%1").arg(GetParam().name));
    auto* feedback = window->detailView()->findChild<QWidget*>("feedbackButton");
    ASSERT_TRUE(feedback);
    EXPECT_TRUE(wholeInPane(feedback));
    EXPECT_TRUE(wholeInPane(view.summaryTabButton()));
    EXPECT_TRUE(wholeInPane(view.transcriptTabButton()));

    // Has to be in place before the web button is pressed, because that command's check compares
    // the URLs recorded here.
    UrlRecorder browser({"https"});
    // The star button toggles, so its check looks for a change from this value and not for a fixed
    // one.
    const bool starred = ready->isStarred();
    auto* textSize = qobject_cast<SummaryTextSizeControl*>(view.textSizeControl());
    ASSERT_TRUE(textSize);
    // Pairs a button with the effect that proves it worked. `done` is polled after the press,
    // since an effect may arrive later than the click.
    struct Command {
        QAbstractButton* button;
        std::function<bool()> done;
    };
    // The two copy commands write to the same pasteboard but are checked against different
    // content, the summary alone and the full prompt with the title and transcript, so the second
    // has to replace what the first left.
    const Command commands[] = {
        {textSize, [&] { return textSize->popoverPresenter()->isPresented(); }},
        {view.starButton(), [&] { return ready->isStarred() != starred; }},
        {view.copyButton(), [&] { return Pasteboard::plainString() == ready->summaryText(); }},
        {view.magicCopyButton(),
         [&] { return Pasteboard::plainString() == SummaryPrompts::fullPrompt(settings, ready->title(), ready->transcriptText()); }},
        {view.webButton(), [&] { return browser.opened == QList<QUrl>{*ready->source().webURL()}; }},
    };
    for (const Command& command : commands) {
        const std::string name = command.button->objectName().toStdString();
        // Each command takes one of two ways: a button the row had no room for is chosen in the
        // "More" menu, any other must be whole on the bar and is clicked there. A button that is
        // cut off and yet not in the menu fails the test.
        if (row.overflowed().contains(command.button)) {
            EXPECT_TRUE(wholeInPane(row.overflowButton())) << name;
            chooseInMenu(row, *command.button);
        } else {
            EXPECT_TRUE(wholeInPane(command.button)) << name << " is neither whole on the bar nor behind More";
            command.button->click();
        }
        EXPECT_TRUE(QTest::qWaitFor(command.done, 60'000)) << name;
        // Only the text-size command opens this popover, but it is dismissed after every command
        // so that it never lies over the next one.
        textSize->popoverPresenter()->dismiss();
    }
}

TEST_P(LibraryWindowAtSizeTest, HeaderBadgesAreDrawnWholeOrEndInAnEllipsis)
{
    ItemDetailView& view = showReadyItem();
    const QList<QLabel*> badges = view.header()->badgeLabels();
    ASSERT_EQ(badges.size(), 3);
    saveScreenshot(*view.header(), QString("LibraryWindow-header-badges-%1").arg(GetParam().name));
    for (QLabel* label : badges) {
        auto* badge = qobject_cast<BadgeLabel*>(label);
        ASSERT_TRUE(badge);
        const std::string text = badge->text().toStdString();
        EXPECT_TRUE(wholeInPane(badge)) << text;
        EXPECT_TRUE(view.header()->rect().contains(QRect(badge->mapTo(view.header(), QPoint()), badge->size())))
            << text;
        // What is drawn: the whole text where the badge has room for it, else its start and "…".
        const QString shown = badge->shownText();
        // The size hint's width is what the whole text needs. Below it the shown text must be a
        // true beginning plus the ellipsis: "Whisper lar…" without its last character gives
        // "Whisper lar", which the full text has to start with.
        if (badge->width() >= badge->sizeHint().width())
            EXPECT_EQ(shown, badge->text()) << text;
        else
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && badge->text().startsWith(shown.chopped(1))) << text;
        // The badge keeps padding on both sides, so the drawn text has only the width less twice
        // that padding.
        EXPECT_LE(badge->fontMetrics().horizontalAdvance(shown),
                  badge->width() - 2 * BadgeLabel::horizontalPadding) << text;
    }
    EXPECT_EQ(badges[1]->text(), "Whisper large-v3-v20240930_626MB");
    EXPECT_EQ(qobject_cast<BadgeLabel*>(badges[1])->shownText(), badges[1]->text())
        << "at these widths the badge gets a row of its own when it needs one";
}

TEST_P(LibraryWindowAtSizeTest, TheStarStaysOnTheBarAtTheDefaultSize)
{
    ItemDetailView& view = showReadyItem();
    // The text-size control takes room on the same bar, so the star is checked with that control
    // present.
    ASSERT_TRUE(view.textSizeControl()) << "on the Summary tab";
    if (GetParam().size.width() < LibraryWindow::defaultWindowSize.width())
        GTEST_SKIP() << "below the default size the star may go behind More";
    EXPECT_FALSE(view.toolRow()->overflowed().contains(view.starButton()));
    EXPECT_TRUE(wholeInPane(view.starButton()));
}

/// The first interface below `root`, walked as a screen reader walks the
/// tree (child by child), for which `match` holds.
QAccessibleInterface* findAccessible(QAccessibleInterface* root,
                                     const std::function<bool(QAccessibleInterface&)>& match, int depth = 0)
{
    // The depth limit ends the walk even in a tree whose interfaces lead back to one another.
    if (!root || depth > 40)
        return nullptr;
    // A node is tested before its children, `root` itself included, so the first match is also the
    // first in reading order. A `match` that returns false for everything turns the search into a
    // visit of the whole tree, which one test below uses to collect links.
    if (match(*root))
        return root;
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* found = findAccessible(root->child(i), match, depth + 1))
            return found;
    }
    return nullptr;
}

// Role and name must both match exactly. They are captured by value, because the returned
// predicate is used after the arguments are gone.
std::function<bool(QAccessibleInterface&)> isA(QAccessible::Role role, const QString& name)
{
    return [role, name](QAccessibleInterface& each) { return each.role() == role && each.text(QAccessible::Name) == name; };
}

// What a screen reader finds, walking the tree from the window down: the
// tabs as a tab list, the named lists and summary, the sidebar's counts and
// the add-media popover while it is open.
TEST_P(LibraryWindowAtSizeTest, AScreenReaderFindsEveryPartByItsNameAndRole)
{
    if (GetParam().size != LibraryWindow::defaultWindowSize)
        GTEST_SKIP() << "once is enough";
    ItemDetailView& view = showReadyItem();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_TRUE(root);

    QAccessibleInterface* tabs = findAccessible(root, isA(QAccessible::PageTabList, "View"));
    ASSERT_TRUE(tabs) << "the Summary and Transcript picker is a tab list";
    ASSERT_EQ(tabs->childCount(), 2);
    // Both interfaces are used again after the tabs have been switched, and their state is asked
    // for anew each time.
    QAccessibleInterface* summaryTab = tabs->child(0);
    QAccessibleInterface* transcriptTab = tabs->child(1);
    EXPECT_EQ(summaryTab->role(), QAccessible::PageTab);
    EXPECT_EQ(summaryTab->text(QAccessible::Name), "Summary");
    EXPECT_TRUE(summaryTab->state().selected);
    EXPECT_EQ(transcriptTab->role(), QAccessible::PageTab);
    EXPECT_EQ(transcriptTab->text(QAccessible::Name), "Transcript");
    EXPECT_FALSE(transcriptTab->state().selected);
    ASSERT_TRUE(transcriptTab->actionInterface());
    // The action a screen reader would trigger, with no mouse event involved.
    transcriptTab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(view.transcriptTab()) << "pressing the tab shows it";
    EXPECT_TRUE(transcriptTab->state().selected);
    // The tab is named "Transcript" too, so the name alone would find the tab even with no
    // transcript showing. Asking for a text interface tells the two apart; the same holds for
    // "Summary" below.
    EXPECT_TRUE(findAccessible(root, [](QAccessibleInterface& each) {
        return each.text(QAccessible::Name) == "Transcript" && each.textInterface();
    })) << "the transcript's text";
    summaryTab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(findAccessible(root, [](QAccessibleInterface& each) {
        return each.text(QAccessible::Name) == "Summary" && each.textInterface();
    })) << "the summary's text";

    EXPECT_TRUE(findAccessible(root, isA(QAccessible::List, "Items"))) << "the item list";
    QAccessibleInterface* sidebar = findAccessible(root, isA(QAccessible::List, "Library"));
    ASSERT_TRUE(sidebar) << "the sidebar";
    QStringList rows;
    for (int i = 0; i < sidebar->childCount(); ++i)
        rows.append(sidebar->child(i)->text(QAccessible::Name));
    // A row's label and its count are read out as one name, so a wrong count fails here just as a
    // wrong label does.
    EXPECT_EQ(rows, QStringList({"Videos, 6", "Audio, 0", "Starred, 1", "In Progress, 4"}));

    // The add-media popover, a dialog inside the window while it is open.
    EXPECT_FALSE(findAccessible(root, isA(QAccessible::Dialog, "Add media")));
    // (The staged items are running, so the toolbar's button waits; the presenter opens it as the button would.)
    ASSERT_TRUE(window->addMediaPresenter()->present());
    QAccessibleInterface* popover = findAccessible(root, isA(QAccessible::Dialog, "Add media"));
    ASSERT_TRUE(popover) << "the open popover is in the tree";
    EXPECT_EQ(popover->parent()->object(), window.get());
    // indexOfChild() answers -1 for anything that is not a child, so parent and popover have to
    // agree on their relation in both directions.
    EXPECT_GE(root->indexOfChild(popover), 0);
    // Not every accessible interface has a QObject behind it, so object() is checked before
    // inherits() is called on it.
    EXPECT_TRUE(findAccessible(popover, [](QAccessibleInterface& each) {
        return each.role() == QAccessible::EditableText && each.object()
               && each.object()->inherits("QLineEdit");
    })) << "its link field";
    EXPECT_TRUE(findAccessible(popover, isA(QAccessible::Button, "Add & Process")));
}

// The summary's time stamps, walked to from the window as a reader walks:
// links inside the summary's text, named by their time as shown, where
// the text draws them, and pressed they seek as a click does. The text stays
// readable as text; a web link is a link too.
TEST_P(LibraryWindowAtSizeTest, AScreenReaderFindsTheSummarysTimeStampsAsLinksThatSeek)
{
    if (GetParam().size != LibraryWindow::defaultWindowSize)
        GTEST_SKIP() << "once is enough";
    ItemDetailView& view = showReadyItem();
    // Replaces the summary while the window is already showing, so the events below have to run
    // before the tree is read. The stamps are written in brackets but shown without them: "[0:02]"
    // appears as "0:02".
    ready->setSummaryText("## Points\n- the first point [0:02], see [the site](https://example.org)\n[1:02:03] the end");
    QCoreApplication::processEvents();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_TRUE(root);
    QAccessibleInterface* summary = findAccessible(root, [](QAccessibleInterface& each) {
        return each.text(QAccessible::Name) == "Summary" && each.textInterface();
    });
    ASSERT_TRUE(summary);
    QAccessibleTextInterface* text = summary->textInterface();
    EXPECT_TRUE(text->text(0, text->characterCount()).contains("the first point 0:02, see the site")) << "still text";

    QStringList links;
    // Returning false for every node keeps the walk going to the end, so the links are gathered in
    // the order they are met and the search's own result does not matter.
    findAccessible(summary, [&](QAccessibleInterface& each) {
        if (each.role() == QAccessible::Link)
            links.append(each.text(QAccessible::Name));
        return false;
    });
    EXPECT_EQ(links, QStringList({"0:02", "the site", "1:02:03"})) << "in reading order";

    QAccessibleInterface* chip = findAccessible(summary, isA(QAccessible::Link, "0:02"));
    ASSERT_TRUE(chip);
    ASSERT_TRUE(chip->parent());
    // Asking the parent for the child at its own index has to give back the very same interface
    // object, not an equal one made anew, and so does the second search below.
    EXPECT_EQ(chip->parent()->child(chip->parent()->indexOfChild(chip)), chip) << "the same link each time";
    EXPECT_EQ(findAccessible(summary, isA(QAccessible::Link, "0:02")), chip);
    EXPECT_TRUE(chip->state().linked);
    const QRect drawn = chip->rect();
    EXPECT_FALSE(drawn.isEmpty());
    EXPECT_TRUE(summary->rect().contains(drawn)) << "where the summary draws it";
    // childAt() takes screen coordinates, which is also what rect() gives, so no mapping is
    // needed.
    EXPECT_EQ(chip->parent()->childAt(drawn.center().x(), drawn.center().y()), chip) << "found under the pointer";
    ASSERT_TRUE(chip->actionInterface());
    EXPECT_TRUE(chip->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Checked before the press; otherwise a transcript tab already showing would make the next
    // check pass without the link doing anything.
    EXPECT_FALSE(view.transcriptTab());
    chip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(view.transcriptTab()) << "pressing the time stamp seeks, as a click does";
}

// The row's play button, walked to from the window as a reader walks: a
// button right after the item list while it shows, named as it plays or
// pauses, focused once Tab is on it, and pressed it plays as a click does.
TEST_P(LibraryWindowAtSizeTest, AScreenReaderFindsTheRowsPlayButtonAndPressesIt)
{
    if (GetParam().size != LibraryWindow::defaultWindowSize)
        GTEST_SKIP() << "once is enough";
    // Opens its own library instead of calling showReadyItem(), because it needs an audio file
    // that can be played.
    open();
    const auto audio = addFinishedAudioFile("talk.mp3");
    audio->setTitle("Morning Talk");
    library->setSelectedItemID(audio->id());
    LibraryWindow& w = makeWindow();
    w.resize(GetParam().size);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // hasFocus() is true only inside the active window, so without this the wait for the button's
    // focus further down could not succeed.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&w);
    ASSERT_TRUE(root);
    EXPECT_FALSE(findAccessible(root, isA(QAccessible::Button, "Play “Morning Talk”"))) << "not while it is hidden";

    VideoListPanel& panel = *w.listPanel();
    QListView* list = panel.listView();
    list->setFocus();
    // The row's button stays hidden until the row is reached; here the keyboard does that, and Tab
    // then moves the focus from the list to the button.
    QTest::keyClick(list, Qt::Key_Home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.playButton()->isVisible(); }, 30'000));
    QTest::keyClick(list, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.playButton()->hasFocus(); }, 30'000));

    QAccessibleInterface* button = findAccessible(root, isA(QAccessible::Button, "Play “Morning Talk”"));
    ASSERT_TRUE(button) << "the button is in the tree";
    QAccessibleInterface* parent = button->parent();
    ASSERT_TRUE(parent);
    const int at = parent->indexOfChild(button);
    // The list has to come directly before the button, so there must be a child at the index one
    // lower.
    ASSERT_GE(at, 1);
    EXPECT_EQ(parent->child(at), button);
    EXPECT_EQ(parent->child(at - 1)->role(), QAccessible::List);
    EXPECT_EQ(parent->child(at - 1)->text(QAccessible::Name), "Items") << "right after the list";
    EXPECT_TRUE(button->state().focusable);
    EXPECT_TRUE(button->state().focused);
    EXPECT_FALSE(button->state().invisible);
    EXPECT_FALSE(button->rect().isEmpty());

    ASSERT_TRUE(button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(player->currentItemID(), audio->id());
    EXPECT_TRUE(player->isPlaying()) << "pressing it plays, as a click does";
    // The same interface is asked again: its name follows the playing state, so the button need
    // not be looked up anew.
    EXPECT_EQ(button->text(QAccessible::Name), "Pause “Morning Talk”");
    // Playback started by the press is ended before the window and the fixture are torn down.
    player->stop();
}

/// The same window under each style a Linux desktop ships: their tool
/// buttons differ in size (Adwaita's are 30 px, Fusion's 24), and the bar
/// keeps the star at the default size under every one.
class LibraryWindowStyleTest : public LibraryWindowAtSizeTest
{
protected:
    void SetUp() override
    {
        LibraryWindowAtSizeTest::SetUp();
        // The style is put in place before the test builds its window, and TearDown() lets go of
        // it only after the base class has removed that window. The window so lives its whole life
        // under one style.
        style = std::make_unique<DesktopStyle>(GetParam().style);
    }
    void TearDown() override
    {
        LibraryWindowAtSizeTest::TearDown();
        style.reset();
    }
    std::unique_ptr<DesktopStyle> style;
};

TEST_P(LibraryWindowStyleTest, TheStarStaysOnTheBarAtTheDefaultSizeUnderEveryStyle)
{
    // Without the style plugin the window would be measured under some other style, so the test
    // stops here and says what is needed.
    ASSERT_TRUE(style->isSet()) << GetParam().style << " (adwaita-qt6, installed by scripts/install-deps)";
    ItemDetailView& view = showReadyItem();
    saveScreenshot(*window, QString("LibraryWindow-%1").arg(GetParam().name));
    EXPECT_TRUE(wholeInPane(view.summaryTabButton()));
    EXPECT_TRUE(wholeInPane(view.transcriptTabButton()));
    // Either nothing has overflowed, or the "More" button itself is whole; otherwise the commands
    // behind it could not be reached.
    EXPECT_TRUE(view.toolRow()->overflowed().isEmpty() || wholeInPane(view.toolRow()->overflowButton()));
    // Larger tool buttons must not win room for the bar by pressing the other two columns below
    // their minimum widths.
    EXPECT_GE(window->listPanel()->width(), LibraryWindow::listMinimumWidth);
    EXPECT_GE(window->sidebar()->width(), LibraryWindow::sidebarMinimumWidth);
    // A plain return and not a skip, because the checks above have already tested something at
    // this size.
    if (GetParam().size.width() < LibraryWindow::defaultWindowSize.width())
        return;
    EXPECT_FALSE(view.toolRow()->overflowed().contains(view.starButton()));
    EXPECT_TRUE(wholeInPane(view.starButton()));
}

// GoogleTest runs only the tests declared under this suite's own name, so the tests of the base
// class are not repeated for each style.
INSTANTIATE_TEST_SUITE_P(
    Styles, LibraryWindowStyleTest,
    ::testing::Values(WindowSize{"Fusion-default", LibraryWindow::defaultWindowSize, "Fusion"},
                      WindowSize{"Adwaita-minimum", LibraryWindow::minimumWindowSize, "Adwaita"},
                      WindowSize{"Adwaita-default", LibraryWindow::defaultWindowSize, "Adwaita"},
                      WindowSize{"Adwaita-Dark-default", LibraryWindow::defaultWindowSize, "Adwaita-Dark"}),
    [](const auto& info) { return testCaseName(info.param.name); });

/// The same window under a dark desktop palette: the accent-coloured texts
/// and marks still read on the dark backgrounds behind them.
class LibraryWindowDarkTest : public LibraryWindowAtSizeTest
{
protected:
    // As a member it is built before the test makes its window and destroyed after TearDown() has
    // removed it, so the window never shows without the dark palette.
    DarkPalette dark;
};

TEST_P(LibraryWindowDarkTest, AccentTextsAndMarksReadOnTheDarkBackgrounds)
{
    ItemDetailView& view = showReadyItem();
    ready->setSummaryText("## Points\n- [0:02] the first point");
    // A progress of 0.4 gives the running row a partly filled stage bar to measure at the end of
    // the test.
    staged.transcribing->setStage(VideoItem::Stage::transcribing(0.4));
    QCoreApplication::processEvents();
    saveScreenshot(*window, QString("LibraryWindow-dark-%1").arg(GetParam().name));

    // The header's language badge.
    const QList<QLabel*> badges = view.header()->badgeLabels();
    ASSERT_FALSE(badges.isEmpty());
    const QImage badge = badges.first()->grab().toImage();
    // Half-way along the badge and one pixel below its top edge, which is above the letters and so
    // shows the badge's own fill.
    const QColor badgeFill = ContrastCheck::colourAt(badge, {badges.first()->width() / 2, 1});
    EXPECT_GE(ContrastCheck::strongest(badge, badges.first()->rect(), badgeFill), 4.5) << "the language badge";

    // A time-stamp chip of the summary.
    SummaryTextView* text = view.summaryTab()->summaryView()->textView();
    // The search goes by the text as shown, without brackets. The cursor is null when nothing is
    // found, and its positions would then mean nothing.
    const QTextCursor chip = text->document()->find("0:02");
    ASSERT_FALSE(chip.isNull());
    QTextCursor start = chip;
    // cursorRect() gives only the narrow caret area at one position, so the areas at the start and
    // the end of the match are united to span the chip. Both are in viewport coordinates, the same
    // as the grabbed image.
    start.setPosition(chip.selectionStart());
    QTextCursor end = chip;
    end.setPosition(chip.selectionEnd());
    const QRect chipArea = text->cursorRect(start).united(text->cursorRect(end));
    const QImage summary = text->viewport()->grab().toImage();
    const QColor chipFill = ContrastCheck::colourAt(summary, {chipArea.center().x(), chipArea.top() + 1});
    EXPECT_GE(ContrastCheck::strongest(summary, chipArea, chipFill), 4.5) << "the time-stamp chip";

    // The sidebar's symbols, on rows that are not selected.
    QListWidget* filters = window->sidebar()->filterList();
    const QImage sidebar = filters->viewport()->grab().toImage();
    for (int row = 0; row < filters->count(); ++row) {
        // A selected row has a different background and is not what this check is about.
        if (filters->item(row)->isSelected())
            continue;
        const QRect rowArea = filters->visualItemRect(filters->item(row));
        const QColor behind = ContrastCheck::colourAt(sidebar, {rowArea.left() + 1, rowArea.top() + 1});
        // Only the icon's width and 6 px more are examined. With the label included, its text
        // could reach the contrast that the symbol itself lacks.
        const QRect symbol(rowArea.left(), rowArea.top(), filters->iconSize().width() + 6, rowArea.height());
        EXPECT_GE(ContrastCheck::strongest(sidebar, symbol, behind), 3.0) << "the symbol of row " << row;
    }

    // A running row that is not selected: its status line and stage bar.
    VideoListPanel& list = *window->listPanel();
    const QModelIndex running = list.model()->indexOf(staged.transcribing->id());
    const QRect runningRow = list.listView()->visualRect(running);
    // The delegate is asked for its own layout of this row, so the areas examined are the ones it
    // lays out and not positions repeated in the test.
    const VideoRowLayout layout = list.delegate()->layout(running, runningRow);
    const QImage rows = list.listView()->viewport()->grab().toImage();
    // Two pixels in from the right edge at half height, taken as the row's plain background for
    // both checks below.
    const QColor rowBackground = ContrastCheck::colourAt(rows, {runningRow.right() - 2, runningRow.center().y()});
    ASSERT_TRUE(layout.statusText);
    EXPECT_GE(ContrastCheck::strongest(rows, layout.status, rowBackground), 4.5) << "the status line";
    // The fill comes in fractions of a pixel; toAlignedRect() widens it to the smallest
    // whole-pixel rectangle that contains it.
    const QRect fill = StageBar::fillRect(layout.stageBar, staged.transcribing->stage(), 1).toAlignedRect();
    EXPECT_GE(ContrastCheck::strongest(rows, fill, rowBackground), 3.0) << "the running fill";
    saveScreenshot(*list.listView()->viewport(), QString("LibraryWindow-dark-list-%1").arg(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LibraryWindowDarkTest,
                         ::testing::Values(WindowSize{"minimum", LibraryWindow::minimumWindowSize},
                                           WindowSize{"default", LibraryWindow::defaultWindowSize}),
                         [](const auto& info) { return testCaseName(info.param.name); });

// The base suite needs its own instantiation: the one for the dark suite above covers only tests
// declared under that name.
INSTANTIATE_TEST_SUITE_P(Sizes, LibraryWindowAtSizeTest,
                         ::testing::Values(WindowSize{"minimum", LibraryWindow::minimumWindowSize},
                                           WindowSize{"default", LibraryWindow::defaultWindowSize}),
                         [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
