/*
 * Exercises the video list from its models up to its painted rows, against a library and a player
 * supplied by the shared fixture. Many tests open a library with one item per stage, change an
 * item, the filter or the selection, and then compare what the models, the list view, the context
 * menus or the library report. Changes are driven from both ends: menu actions and keys must reach
 * the library, and library changes must reach the rows. Expected row numbers rest on the fixture's
 * order: downloading, transcribing, summarizing, failed, ready, missing.
 */
#include "views/ViewTestFixture.h"

#include "library/text/TimeFormatting.h"
#include "views/ContrastCheck.h"
#include "views/DarkPalette.h"
#include "views/list/StageBar.h"
#include "views/list/StagePulse.h"
#include "views/list/VideoListFilterModel.h"
#include "views/list/VideoListModel.h"
#include "views/list/VideoListPanel.h"
#include "views/list/VideoRowDelegate.h"
#include "views/widgets/EmptyStateView.h"

#include <QAbstractItemModelTester>
#include <QDesktopServices>
#include <QFileDialog>
#include <QListView>
#include <QMenu>
#include <QStyle>
#include <QTemporaryDir>
#include <QLabel>
#include <QSignalSpy>

namespace {

using Stage = VideoItem::Stage;

class VideoListPanelTest : public ViewTestFixture
{
protected:
    // Flattens a menu to its texts, with "---" for a separator, so that one comparison covers
    // entries, order and grouping.
    static QStringList titles(QMenu& menu)
    {
        QStringList result;
        for (QAction* action : menu.actions())
            result.append(action->isSeparator() ? QString("---") : action->text());
        return result;
    }
    // Gives null when no entry has this exact text. The callers use the result directly, so a
    // renamed menu entry crashes the test instead of failing an expectation.
    static QAction* action(QMenu& menu, const QString& title)
    {
        for (QAction* candidate : menu.actions()) {
            if (candidate->text() == title)
                return candidate;
        }
        return nullptr;
    }
    static QStringList rowTitles(const VideoListFilterModel& model)
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result.append(model.itemAt(row)->title());
        return result;
    }
};

TEST_F(VideoListPanelTest, ListsTheFilteredItemsWithTheirRows)
{
    openWithEveryStage();
    VideoListPanel view(*library, *player);
    view.resize(340, 620);
    view.show();
    EXPECT_EQ(view.model()->rowCount(), 6);
    EXPECT_FALSE(view.emptyState()->isVisible());
    QListView* list = view.listView();
    for (int row = 0; row < 6; ++row) {
        // visualRect answers in viewport coordinates, so it is compared with the viewport's
        // rectangle and not with the list's.
        const QRect rect = list->visualRect(view.model()->index(row, 0));
        EXPECT_TRUE(list->viewport()->rect().contains(rect)) << row;
        // QRect's bottom is the last row of pixels inside the rectangle, so the next row starts at
        // bottom + 1 when no gap lies between them.
        if (row > 0)
            EXPECT_EQ(rect.top(), list->visualRect(view.model()->index(row - 1, 0)).bottom() + 1) << "stacked";
    }
    EXPECT_EQ(view.model()->itemAt(0), library->items()[0]);
    saveScreenshot(view, "VideoListPanel-every-stage");
}

TEST_F(VideoListPanelTest, TheModelFollowsTheListFilterAndStagesWithExactBrackets)
{
    const StagedItems items = openWithEveryStage();
    VideoListModel everything(*library);
    VideoListFilterModel model(*library, everything);
    // The testers check every model signal against the model's contents and abort on the first
    // mismatch, so a wrongly bracketed insert or removal fails even where no expectation looks at
    // it.
    QAbstractItemModelTester allTester(&everything, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    items.transcribing->setStage(Stage::transcribing(0.5));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toModelIndex().row(), 1);

    // Failed items count as in progress here. The ready and missing items sit next to each other
    // at rows 4 and 5, so their removal fits in a single range and a single signal.
    library->setFilter(LibraryFilter::inProgress);
    EXPECT_EQ(rowTitles(model), QStringList({"Downloading talk", "Transcribing talk", "Summarizing talk", "Failed talk"}));
    EXPECT_EQ(removed.count(), 1) << "the two finished items leave in one run";

    // A stage change alone can move an item across the filter: becoming ready drops this row
    // without another call to setFilter.
    items.transcribing->setStage(Stage::ready());
    EXPECT_EQ(rowTitles(model), QStringList({"Downloading talk", "Summarizing talk", "Failed talk"}));
    // The opposite direction: a finished item that fails enters the filter. It takes row 3, after
    // the failed item, because the filtered rows keep the library's order.
    items.ready->setStage(Stage::failed(ProcessingStep::summarize, "x"));
    EXPECT_EQ(model.itemAt(3), items.ready);

    library->setFilter(LibraryFilter::starred);
    EXPECT_EQ(rowTitles(model), QStringList({items.ready->title()}));
    library->toggleStar(*items.ready);
    EXPECT_EQ(model.rowCount(), 0) << "unstarring removes the row at once";

    library->setFilter(LibraryFilter::videos);
    // Widening the filter brings rows back, and those inserts must not count against the deletion
    // that follows.
    inserted.clear();
    library->deleteItem(items.downloading);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(everything.rowCount(), 5) << "the list model holds every item, whatever the filter";
}

TEST_F(VideoListPanelTest, NewItemsAreInsertedAtTheTop)
{
    openWithEveryStage();
    for (const auto& item : library->items())
        item->setStage(Stage::ready());
    VideoListModel everything(*library);
    VideoListFilterModel model(*library, everything);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(library->addLink("https://youtu.be/newest"));
    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries the parent, the first row and the last row, so argument 1 is the row
    // where the new item went in.
    EXPECT_EQ(inserted[0].at(1).toInt(), 0);
    // Before any title is known the item shows its address, and the short link has already been
    // rewritten to the full watch address.
    EXPECT_EQ(model.itemAt(0)->title(), "https://www.youtube.com/watch?v=newest");
    EXPECT_EQ(model.rowCount(), 7);
}

TEST_F(VideoListPanelTest, TheListModelTakesOutTheAnnouncedRowAndStartsAfreshOnASwitch)
{
    openWithEveryStage();
    VideoListModel everything(*library);
    QAbstractItemModelTester tester(&everything, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy removed(&everything, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&everything, &QAbstractItemModel::modelReset);

    // Copying the pointer keeps the item alive past its deletion, so the later rowOf lookup uses
    // an address that no other item can have taken over.
    const auto third = library->items()[2];
    library->deleteItem(third);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0].at(1).toInt(), 2);
    EXPECT_EQ(removed[0].at(2).toInt(), 2);
    EXPECT_EQ(everything.rowOf(third.get()), -1);
    // Rows after the removed one move up by one, so the item that was at row 3 must now be found
    // at row 2. A lookup still holding the old positions would fail here.
    for (int row = 0; row < everything.rowCount(); ++row)
        EXPECT_EQ(everything.rowOf(library->items()[row].get()), row);

    // The second library is written to disk in full before the switch, because reconnecting reads
    // its items from that folder.
    const QString other = folder.filePath("Other");
    QDir().mkpath(other);
    const VideoItemRecord elsewhere = youtubeRecord("Elsewhere");
    LibraryStore store(QUrl::fromLocalFile(other));
    store.manifest().save({elsewhere});
    store.itemFiles().writeTranscript({{0, 1, "Hello"}}, elsewhere.id);
    library->reconnectLibrary(QUrl::fromLocalFile(other));
    // More than one reset is allowed during a switch; what matters is that the old rows go through
    // a reset and not through further removal signals.
    EXPECT_GE(reset.count(), 1);
    EXPECT_EQ(removed.count(), 1) << "a switch removes no rows one by one";
    ASSERT_EQ(everything.rowCount(), 1);
    EXPECT_EQ(everything.itemAt(0)->title(), "Elsewhere");
}

struct EmptyCase {
    const char* name;
    LibraryFilter filter;
    const char* title;
    const char* symbol;
    const char* description;
};

// Combines the library fixture with a parameter, which needs WithParamInterface because the
// fixture already brings the test base class.
class VideoListEmptyTest : public ViewTestFixture, public ::testing::WithParamInterface<EmptyCase>
{
};

TEST_P(VideoListEmptyTest, AnEmptyFilterShowsItsEmptyState)
{
    const EmptyCase& c = GetParam();
    writeLibrary({youtubeRecord()});
    open();
    // Starts on a filter other than the one under test, so that the later call is a real change:
    // the videos case starts on audio, the others on videos.
    library->setFilter(c.filter == LibraryFilter::videos ? LibraryFilter::audio : LibraryFilter::videos);
    // Deleting the one record leaves the library empty, so every filter has nothing to show.
    library->deleteItem(library->items().first());
    VideoListPanel view(*library, *player);
    view.resize(340, 500);
    view.show();
    // The panel already exists and is visible at this point, so the empty state has to follow the
    // filter change and not just its value at construction.
    library->setFilter(c.filter);
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_EQ(view.emptyState()->title(), c.title);
    EXPECT_EQ(view.emptyState()->symbol(), c.symbol);
    EXPECT_EQ(view.emptyState()->description(), c.description);
    saveScreenshot(view, QString("VideoListPanel-empty-%1").arg(c.symbol));
}

// The starred and in-progress texts must hold for a filter that is merely empty, so each filter
// has its own title, symbol and advice.
INSTANTIATE_TEST_SUITE_P(
    Filters, VideoListEmptyTest,
    ::testing::Values(
        EmptyCase{"videos", LibraryFilter::videos, "No Videos Yet", "film.stack",
                  "Drop a video file anywhere in the window, or add a YouTube link with Ctrl+N."},
        EmptyCase{"audio", LibraryFilter::audio, "No Audio Yet", "waveform",
                  "Drop an audio file anywhere in the window, or add an Apple Podcasts episode link with Ctrl+N."},
        EmptyCase{"starred", LibraryFilter::starred, "No Starred Items", "star",
                  "Star an item — from its toolbar or right-click menu — to keep it handy here."},
        EmptyCase{"inProgress", LibraryFilter::inProgress, "Nothing in Progress", "checkmark.circle",
                  "Everything in your library is finished."}),
    [](const ::testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

TEST_F(VideoListPanelTest, TheSelectionIsTheLibrarysBothWays)
{
    const StagedItems items = openWithEveryStage();
    VideoListPanel view(*library, *player);
    view.resize(340, 620);
    view.show();
    QListView* list = view.listView();

    // Works through the selection model, the same route a click takes, so the library has to pick
    // up the change from the view.
    list->selectionModel()->setCurrentIndex(view.model()->index(3, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(library->selectedItemID(), items.failed->id());
    EXPECT_FALSE(items.failed->needsArtifactLoad()) << "selecting reads the item's files";

    library->setSelectedItemID(items.ready->id());
    EXPECT_EQ(list->selectionModel()->selectedIndexes().value(0).row(), 4);

    // Clearing the selection in the view clears it in the library. The next step is the contrast:
    // there the row vanishes through a filter, and that must not be passed on as a deselection.
    list->selectionModel()->clearSelection();
    EXPECT_FALSE(library->selectedItemID());

    library->setSelectedItemID(items.ready->id());
    library->setFilter(LibraryFilter::inProgress);
    EXPECT_EQ(library->selectedItemID(), items.ready->id()) << "a filter that hides the item keeps the selection";
    // Once the filter shows the item again, the view has to select its row anew from the
    // identifier the library kept.
    library->setFilter(LibraryFilter::videos);
    EXPECT_EQ(list->selectionModel()->selectedIndexes().value(0).row(), 4);
}

TEST_F(VideoListPanelTest, TheArrowKeysMoveTheSelection)
{
    const StagedItems items = openWithEveryStage();
    library->setSelectedItemID(items.downloading->id());
    VideoListPanel view(*library, *player);
    view.resize(340, 620);
    view.show();
    // Key presses go to the list's own focus handling, so the window has to be on screen before
    // the focus is set.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.listView()->setFocus();
    // The keys walk from row 0 to 1, jump to the last row, 5, and step back to 4; after each press
    // the library must already name the new item.
    QTest::keyClick(view.listView(), Qt::Key_Down);
    EXPECT_EQ(library->selectedItemID(), items.transcribing->id());
    QTest::keyClick(view.listView(), Qt::Key_End);
    EXPECT_EQ(library->selectedItemID(), items.missing->id());
    QTest::keyClick(view.listView(), Qt::Key_Up);
    EXPECT_EQ(library->selectedItemID(), items.ready->id());
}

TEST_F(VideoListPanelTest, ContextMenusFollowTheStage)
{
    const StagedItems items = openWithEveryStage();
    VideoListPanel view(*library, *player);

    // The caller owns the menu that contextMenu returns. The test builds a fresh menu after each
    // change, since it looks at enabled states as they were when the menu was made.
    std::unique_ptr<QMenu> downloading(view.contextMenu(items.downloading));
    EXPECT_EQ(titles(*downloading),
              QStringList({"Star", "Open on YouTube", "Copy Summary", "Copy Transcript", "---", "Remove"}));
    // Marks the item as loaded and without segments, so neither copy command can count on files
    // that are still to be read.
    items.downloading->setNeedsArtifactLoad(false);
    items.downloading->setSegments({});
    downloading.reset(view.contextMenu(items.downloading));
    EXPECT_FALSE(action(*downloading, "Copy Transcript")->isEnabled());
    EXPECT_FALSE(action(*downloading, "Copy Summary")->isEnabled());
    items.downloading->setSummaryText("Streaming…");
    downloading.reset(view.contextMenu(items.downloading));
    EXPECT_TRUE(action(*downloading, "Copy Summary")->isEnabled()) << "streamed text already counts";

    std::unique_ptr<QMenu> failed(view.contextMenu(items.failed));
    EXPECT_EQ(titles(*failed),
              QStringList({"Star", "Open on YouTube", "Copy Summary", "Copy Transcript", "Retry", "---", "Remove"}));
    // Three other items are still in a processing stage, which disables Retry here and Redo
    // Summary on the ready item below.
    EXPECT_FALSE(action(*failed, "Retry")->isEnabled()) << "another item is processing";
    EXPECT_FALSE(action(*failed, "Copy Summary")->isEnabled()) << "no summary file";
    EXPECT_TRUE(action(*failed, "Copy Transcript")->isEnabled());

    std::unique_ptr<QMenu> ready(view.contextMenu(items.ready));
    EXPECT_EQ(titles(*ready), QStringList({"Unstar", "Open on YouTube", "Copy Summary", "Copy Transcript",
                                           "Redo Summary", "---", "Remove"}));
    EXPECT_FALSE(action(*ready, "Redo Summary")->isEnabled());

    std::unique_ptr<QMenu> missing(view.contextMenu(items.missing));
    // The missing item is a local file, so it has no YouTube entry, and Locate… takes the place of
    // the retry and redo commands.
    EXPECT_EQ(titles(*missing), QStringList({"Star", "Copy Summary", "Copy Transcript", "Locate…", "---", "Remove"}));

    // Failing the three running items leaves nothing in process, which is what enables Retry and
    // Redo Summary in the rebuilt menus.
    for (const auto& item : {items.downloading, items.transcribing, items.summarizing})
        item->setStage(Stage::failed(ProcessingStep::download, "x"));
    failed.reset(view.contextMenu(items.failed));
    EXPECT_TRUE(action(*failed, "Retry")->isEnabled());
    ready.reset(view.contextMenu(items.ready));
    EXPECT_TRUE(action(*ready, "Redo Summary")->isEnabled());

    // popup returns at once, whereas exec would block the test until someone closed the menu.
    failed->popup(QPoint(20, 20));
    saveScreenshot(*failed, "VideoListPanel-context-menu-failed");
}

/// An icon theme of the test's own, with or without a "user-trash" icon,
/// made the desktop's theme while it lives.
class IconThemeStandIn
{
public:
    // Saves the current search paths and theme name before touching either, because both are
    // settings of the whole process.
    explicit IconThemeStandIn(bool withTrash)
        : m_paths(QIcon::themeSearchPaths())
        , m_name(QIcon::themeName())
    {
        const QString theme = m_folder.filePath("StandIn");
        QDir().mkpath(theme + "/16x16/places");
        QFile index(theme + "/index.theme");
        EXPECT_TRUE(index.open(QIODevice::WriteOnly));
        // The index has to list the directory and its size, since icon lookup goes by this file
        // and not by what the folder happens to contain.
        index.write("[Icon Theme]\nName=StandIn\nDirectories=16x16/places\n\n"
                    "[16x16/places]\nSize=16\nType=Fixed\n");
        index.close();
        if (withTrash) {
            QImage trash(16, 16, QImage::Format_ARGB32);
            trash.fill(Qt::darkGray);
            EXPECT_TRUE(trash.save(theme + "/16x16/places/user-trash.png"));
        }
        // Replaces the search paths instead of adding to them, so an icon from a theme installed
        // on the machine cannot stand in for the one left out.
        QIcon::setThemeSearchPaths({m_folder.path()});
        QIcon::setThemeName("StandIn");
    }
    // Puts the saved settings back while the folder still exists; the members, and with them the
    // temporary folder, are destroyed after this body.
    ~IconThemeStandIn()
    {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setThemeName(m_name);
    }

private:
    QTemporaryDir m_folder;
    QStringList m_paths;
    QString m_name;
};

TEST_F(VideoListPanelTest, RemoveCarriesTheDesktopsTrashIcon)
{
    const StagedItems items = openWithEveryStage();
    VideoListPanel view(*library, *player);
    for (const bool themeHasTrash : {true, false}) {
        // Must come before the menu, which looks up its icon while being built. Being declared
        // first, it also outlives the menu.
        const IconThemeStandIn theme(themeHasTrash);
        std::unique_ptr<QMenu> menu(view.contextMenu(items.ready));
        const QIcon icon = action(*menu, "Remove")->icon();
        ASSERT_FALSE(icon.isNull()) << themeHasTrash;
        if (themeHasTrash) {
            // An icon taken from a theme keeps its theme name, which tells it apart from the
            // style's picture.
            EXPECT_EQ(icon.name(), "user-trash");
            menu->popup(QPoint(20, 20));
            saveScreenshot(*menu, "VideoListPanel-context-menu-trash");
        } else {
            // Compares pixels, because two QIcon objects offer no comparison of their own.
            EXPECT_EQ(icon.pixmap(16).toImage(), view.style()->standardIcon(QStyle::SP_TrashIcon).pixmap(16).toImage())
                << "without one in the theme, the style's trash icon";
        }
    }
}

/// Receives the links the application opens in the browser.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, so it has to stay a slot that takes one QUrl, and
    // the string passed to setUrlHandler must match.
    void open(const QUrl& url) { opened.append(url); }
};

TEST_F(VideoListPanelTest, OpenOnYouTubeOpensTheWatchPage)
{
    const StagedItems items = openWithEveryStage();
    VideoListPanel view(*library, *player);
    BrowserStandIn browser;
    // The handler applies to the whole application, so it is removed right after the trigger and
    // later tests do not send links here.
    QDesktopServices::setUrlHandler("https", &browser, "open");
    std::unique_ptr<QMenu> menu(view.contextMenu(items.ready));
    action(*menu, "Open on YouTube")->trigger();
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(browser.opened, QList<QUrl>({QUrl("https://www.youtube.com/watch?v=abc")}));
}

TEST_F(VideoListPanelTest, CopyCommandsReadARestoredItemsFilesFirst)
{
    const StagedItems items = openWithEveryStage();
    VideoListPanel view(*library, *player);
    // The precondition that gives this test its point: nothing has been read yet, so the copied
    // text can come only from a load made by the command.
    ASSERT_TRUE(items.ready->needsArtifactLoad());
    std::unique_ptr<QMenu> menu(view.contextMenu(items.ready));
    EXPECT_TRUE(action(*menu, "Copy Summary")->isEnabled());
    action(*menu, "Copy Summary")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "Summary");
    action(*menu, "Copy Transcript")->trigger();
    // Each transcript line starts with its time, so a segment at second 0 reads "[0:00] Hello".
    EXPECT_EQ(QApplication::clipboard()->text(), "[0:00] Hello");
}

TEST_F(VideoListPanelTest, StarRetryAndRedoCallTheLibrary)
{
    const StagedItems items = openWithEveryStage();
    VideoListPanel view(*library, *player);
    std::unique_ptr<QMenu> menu(view.contextMenu(items.failed));
    action(*menu, "Star")->trigger();
    EXPECT_TRUE(items.failed->isStarred());
    // Starring is written to the manifest at once. Index 3 is the failed item's place in the
    // library order.
    EXPECT_TRUE(manifestItems()[3].toObject().value("isStarred").toBool());

    // Retry is disabled while another item is processing, and triggering a disabled action does
    // nothing, so the others must finish first.
    for (const auto& item : {items.downloading, items.transcribing, items.summarizing})
        item->setStage(Stage::ready());
    // Counts from the runs already recorded instead of assuming zero, as opening the library may
    // have started some.
    const qsizetype runs = script->runs.size();
    menu.reset(view.contextMenu(items.failed));
    action(*menu, "Retry")->trigger();
    ASSERT_TRUE(script->waitForRuns(runs + 1));
    EXPECT_EQ(script->runs.last().itemID, items.failed->id());
    // Retrying picks up at the summary step and does not download or transcribe again.
    EXPECT_EQ(script->runs.last().start, PipelineStart::summarize);

    // Ends the scripted run and marks its item ready; otherwise Redo Summary would be disabled for
    // the other item.
    script->runs.last().ended = true;
    items.failed->setStage(Stage::ready());
    menu.reset(view.contextMenu(items.ready));
    action(*menu, "Redo Summary")->trigger();
    ASSERT_TRUE(script->waitForRuns(runs + 2));
    EXPECT_EQ(script->runs.last().itemID, items.ready->id());
}

TEST_F(VideoListPanelTest, LocatingAMovedFileRelinksIt)
{
    const StagedItems items = openWithEveryStage();
    VideoListPanel view(*library, *player);
    view.resize(340, 620);
    view.show();
    const QString moved = folder.filePath("moved/clip.mp4");
    touch(moved);

    std::unique_ptr<QMenu> menu(view.contextMenu(items.missing));
    action(*menu, "Locate…")->trigger();
    EXPECT_EQ(library->locateTargetID(), items.missing->id());
    EXPECT_TRUE(library->isLocateImporterPresented());
    // Triggering Locate… returns while the picker is still open, which lets the test fill it in
    // and accept it.
    QFileDialog* picker = view.locatePicker();
    ASSERT_TRUE(picker);
    // One filter offers video and audio files together, since the missing item may be either.
    EXPECT_TRUE(picker->nameFilters().value(0).contains("*.mp4"));
    EXPECT_TRUE(picker->nameFilters().value(0).contains("*.mp3"));
    picker->selectFile(moved);
    // QFileDialog makes accept protected while QDialog has it public. The cast gets past that, and
    // the virtual call still runs QFileDialog's own version.
    static_cast<QDialog*>(picker)->accept();

    EXPECT_EQ(items.missing->stage(), Stage::ready());
    EXPECT_EQ(items.missing->source().fileURL(), QUrl::fromLocalFile(moved));
    EXPECT_FALSE(library->locateTargetID());
    EXPECT_FALSE(library->isLocateImporterPresented());
    EXPECT_EQ(VideoRowDelegate::opacity(items.missing->stage()), 1.0) << "no longer dimmed";
}

TEST_F(VideoListPanelTest, ACancelledLocateLeavesTheItemMissing)
{
    const StagedItems items = openWithEveryStage();
    VideoListPanel view(*library, *player);
    view.show();
    std::unique_ptr<QMenu> menu(view.contextMenu(items.missing));
    action(*menu, "Locate…")->trigger();
    ASSERT_TRUE(view.locatePicker());
    // Cancelling must clear the target and the presented flag just as accepting does, or the
    // library would go on believing a picker is open.
    view.locatePicker()->reject();
    EXPECT_EQ(items.missing->stage(), Stage::fileMissing());
    EXPECT_FALSE(library->locateTargetID());
    EXPECT_FALSE(library->isLocateImporterPresented());
}

TEST_F(VideoListPanelTest, RemovingTheLoadedItemStopsThePlayerFirst)
{
    open();
    const auto first = addFinishedAudioFile("first.mp3");
    const auto second = addFinishedAudioFile("second.mp3");
    library->setFilter(LibraryFilter::audio);
    VideoListPanel view(*library, *player);
    view.show();
    player->togglePlayback(*first);
    // This changes the play state but leaves the first item loaded, so the player still names it
    // when the second one is removed.
    player->togglePlayPause();

    library->setSelectedItemID(second->id());
    std::unique_ptr<QMenu> menu(view.contextMenu(second));
    action(*menu, "Remove")->trigger();
    EXPECT_EQ(player->currentItemID(), first->id()) << "removing another item leaves the player alone";
    EXPECT_FALSE(library->selectedItemID());
    EXPECT_FALSE(library->item(second->id()));

    bool stoppedBeforeRemoval = false;
    // Looks at the player at the moment the row is about to go, while the item is still in the
    // list. Checking after the removal would show that both things happened but not in which
    // order.
    QObject::connect(&library->itemList(), &LibraryItems::rowsAboutToBeRemoved, &view,
                     [&] { stoppedBeforeRemoval = !player->currentItemID().has_value(); });
    menu.reset(view.contextMenu(first));
    action(*menu, "Remove")->trigger();
    EXPECT_TRUE(stoppedBeforeRemoval);
    EXPECT_FALSE(player->currentItemID());
    EXPECT_TRUE(library->items().isEmpty());
}

TEST_F(VideoListPanelTest, TheBarsPulseWhileAnItemIsProcessedOnAShownList)
{
    // Finishes the three running items, so that the failed item's stage alone decides whether
    // anything is being processed.
    const StagedItems items = openWithEveryStage();
    for (const auto& item : {items.downloading, items.transcribing, items.summarizing})
        item->setStage(Stage::ready());
    VideoListPanel view(*library, *player);
    // Set explicitly, so the result does not hang on the desktop's own motion setting.
    view.pulse().setReduceMotion(false);
    items.failed->setStage(Stage::downloading(0.5));
    EXPECT_FALSE(view.pulse().isPulsing()) << "the pulse starts when the list is first displayed";
    view.resize(340, 620);
    view.show();
    EXPECT_TRUE(view.pulse().isPulsing());
    items.failed->setStage(Stage::failed(ProcessingStep::transcribe, "x"));
    EXPECT_FALSE(view.pulse().isPulsing()) << "nothing runs";
    items.failed->setStage(Stage::summarizing());
    EXPECT_TRUE(view.pulse().isPulsing()) << "retrying starts the pulse again";
    // Hiding the panel stops the pulse although the item is still being summarized, so both
    // conditions, visible and processing, have to hold.
    view.hide();
    EXPECT_FALSE(view.pulse().isPulsing());
}

TEST_F(VideoListPanelTest, EachRowNamesItsItemForScreenReaders)
{
    const StagedItems items = openWithEveryStage();
    VideoListPanel view(*library, *player);
    // Finds the row by the item's identifier and reads it through the model, the way an
    // accessibility client receives it.
    auto said = [&](const VideoLibrary::ItemPointer& item, Qt::ItemDataRole role) {
        return view.model()->indexOf(item->id()).data(role).toString();
    };
    EXPECT_EQ(said(items.downloading, Qt::AccessibleTextRole), "Downloading talk");
    // The description joins source, status and age with commas; a starred item adds its mark at
    // the end.
    EXPECT_EQ(said(items.downloading, Qt::AccessibleDescriptionRole), "YouTube, Downloading — 45%, Now");
    // The age comes from the same formatter instead of a fixed text, so it does not depend on when
    // the item was added.
    EXPECT_EQ(said(items.missing, Qt::AccessibleDescriptionRole),
              "Local file, File moved or deleted, " + TimeFormatting::relativeDate(items.missing->addedAt()));
    EXPECT_TRUE(said(items.ready, Qt::AccessibleDescriptionRole).endsWith(", Starred"));
}

/// A selected row in each processing state: the status line and the running
/// fill stand out from the selection behind them.
class SelectedRowTest : public ViewTestFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    void readsOnTheSelection(const QString& screenshotName);
};

TEST_P(SelectedRowTest, ReadsOnTheSelection)
{
    readsOnTheSelection(QString("VideoListPanel-selected-%1").arg(GetParam()));
}

/// The same under a dark desktop palette.
class DarkSelectedRowTest : public SelectedRowTest
{
protected:
    // As a member it is built before the test body runs and destroyed after it, so it surrounds
    // the whole life of the panel.
    DarkPalette dark;
};

TEST_P(DarkSelectedRowTest, ReadsOnTheSelection)
{
    readsOnTheSelection(QString("VideoListPanel-dark-selected-%1").arg(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(States, DarkSelectedRowTest, ::testing::Values("downloading", "transcribing", "failed"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Shared by the light and dark suites: selects the item, paints the panel into an image and
// measures contrast on the pixels, then deselects and samples again.
void SelectedRowTest::readsOnTheSelection(const QString& screenshotName)
{
    const StagedItems staged = openWithEveryStage();
    // Copied into a string so that the comparisons below look at the text and not at the addresses
    // of two literals.
    const std::string which = GetParam();
    const auto item = which == "transcribing" ? staged.transcribing
        : which == "downloading"              ? staged.downloading
                                              : staged.failed;
    if (which == "failed")
        item->setStage(Stage::failed(ProcessingStep::transcribe, "The model could not be loaded."));
    if (which == "transcribing")
        item->setStage(Stage::transcribing(0.12));
    library->setSelectedItemID(item->id());
    VideoListPanel view(*library, *player);
    view.resize(340, 620);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QModelIndex index = view.model()->indexOf(item->id());
    const int row = index.row();
    QItemSelectionModel* selection = view.listView()->selectionModel();
    ASSERT_TRUE(selection->isRowSelected(row));
    // Picks some other row, 1 if the tested row is 0 and otherwise 0, to show that the selection
    // covers just one.
    EXPECT_FALSE(selection->isRowSelected(row == 0 ? 1 : 0));

    QWidget* viewport = view.listView()->viewport();
    const QImage image = view.grab().toImage();
    const QRect rowRect = view.listView()->visualRect(index);
    // The image covers the whole panel, while row rectangles and the delegate's layout are
    // relative to the viewport. Adding the viewport's offset converts one into the other.
    const QPoint origin = viewport->mapTo(&view, QPoint());
    const QRect rowArea = rowRect.translated(origin);
    // Takes the background colour from a point 3 pixels inside the row's left edge, halfway down;
    // the contrasts below are measured against it.
    const QColor selection_ = ContrastCheck::colourAt(image, {rowArea.left() + 3, rowArea.center().y()});
    const VideoRowLayout layout = view.delegate()->layout(index, rowRect);

    // Stops the test if there is no status line, because the next expectation dereferences the
    // optional.
    ASSERT_TRUE(layout.statusText);
    EXPECT_GE(ContrastCheck::strongest(image, layout.status.translated(origin), selection_), 2.8)
        << layout.statusText->toStdString();
    EXPECT_GE(ContrastCheck::strongest(image, layout.title.translated(origin), selection_), 2.8) << "the title";
    if (which != "failed") {
        // The index follows the three-step order, 0 for download and 1 for transcription. A failed
        // row has no running segment, so it skips this part.
        const int running = which == "downloading" ? 0 : 1;
        // The fill has a fractional width, and toAlignedRect widens it to whole pixels: a fill
        // from 41 to 45.56 covers pixels 41 to 45.
        const QRect fill = StageBar::fillRect(layout.stageBar, item->stage(), running).toAlignedRect().translated(origin);
        EXPECT_GE(ContrastCheck::strongest(image, fill, selection_), 2.8) << "the running fill";
    }
    saveScreenshot(view, screenshotName);

    // Deselects and samples the same point again. A changed colour shows that the first sample
    // really was the selection's and not the row's usual background.
    library->setSelectedItemID(std::nullopt);
    EXPECT_FALSE(selection->isRowSelected(row));
    const QImage after = view.grab().toImage();
    EXPECT_NE(ContrastCheck::colourAt(after, {rowArea.left() + 3, rowArea.center().y()}), selection_)
        << "the row returns to its ordinary colours";
}

INSTANTIATE_TEST_SUITE_P(States, SelectedRowTest, ::testing::Values("downloading", "transcribing", "failed"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace

#include "VideoListPanelTest.moc"
