/*
 * Tests the sidebar against a real library and player: row badges, the selected filter, the
 * summary line, the player bar and the Settings button. Changes run both ways, as a test alters
 * items or the filter in the library and reads the sidebar, or acts on the sidebar and reads the
 * library or player. The library has to be opened before the sidebar is made. The parameterized
 * part at the end covers the rounding and the units of the summary line.
 */
#include "views/ViewTestFixture.h"

#include "support/TestCaseName.h"
#include "support/VideoLibraryTestAccess.h"
#include "views/player/AudioPlayerBar.h"
#include "views/sidebar/SidebarRowDelegate.h"
#include "views/sidebar/SidebarView.h"
#include "views/window/LibraryWindow.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// Owns the sidebar under test and turns its rows and selection into plain text, so that an
// expectation reads like the screen.
class SidebarViewTest : public ViewTestFixture
{
protected:
    // Call it after open() or openWithEveryStage(). A second call would destroy the first sidebar
    // and leave earlier references to it dangling.
    SidebarView& makeSidebar()
    {
        sidebar = std::make_unique<SidebarView>(*library, *player);
        sidebar->resize(220, 520);
        sidebar->show();
        return *sidebar;
    }
    void TearDown() override
    {
        // The sidebar was built on references to the library and the player, so it goes before the
        // base class tears down the rest.
        sidebar.reset();
        ViewTestFixture::TearDown();
    }

    /// The four rows' labels with their badges, e.g. "Videos 6"; a row without a badge is its label alone.
    QStringList rows() const
    {
        QStringList shown;
        for (int row = 0; row < sidebar->filterList()->count(); ++row) {
            const QListWidgetItem* item = sidebar->filterList()->item(row);
            const int count = item->data(SidebarRowDelegate::countRole).toInt();
            // A count of zero shows no badge, so an empty Audio row reads "Audio" and not "Audio
            // 0".
            shown.append(count > 0 ? QString("%1 %2").arg(item->text()).arg(count) : item->text());
        }
        return shown;
    }
    QString selectedRow() const
    {
        const auto selected = sidebar->filterList()->selectedItems();
        // Anything but exactly one selected row gives a text such as "(0 selected)", which matches
        // no label and so fails with a clear message.
        return selected.size() == 1 ? selected.first()->text() : QString("(%1 selected)").arg(selected.size());
    }

    std::unique_ptr<SidebarView> sidebar;
};

TEST_F(SidebarViewTest, CountsFollowStagesStarsAndDeletions)
{
    // The items are changed one at a time below, and the sidebar is never rebuilt, so each
    // expectation shows that it followed the change.
    const StagedItems items = openWithEveryStage();
    SidebarView& view = makeSidebar();
    EXPECT_EQ(view.sectionHeader()->text(), "Library");
    EXPECT_EQ(rows(), (QStringList{"Videos 6", "Audio", "Starred 1", "In Progress 4"}))
        << "downloading, transcribing, summarizing and failed items are in progress";
    // Every restored item has its transcript on disk; 3,725 s and 65 s are stored.
    EXPECT_EQ(view.summaryLabel()->text(), "6 items · 1.1 h transcribed");
    saveScreenshot(view, "SidebarView-every-stage");

    items.summarizing->setStage(VideoItem::Stage::ready());
    EXPECT_EQ(rows(), (QStringList{"Videos 6", "Audio", "Starred 1", "In Progress 3"}));
    items.failed->setStage(VideoItem::Stage::ready());
    EXPECT_EQ(rows(), (QStringList{"Videos 6", "Audio", "Starred 1", "In Progress 2"}));

    library->toggleStar(*items.downloading);
    EXPECT_EQ(rows(), (QStringList{"Videos 6", "Audio", "Starred 2", "In Progress 2"}));

    // The deleted item was the starred one from the start, so Starred drops from 2 to 1. Its 3,725
    // seconds go too: 3,790 s was 1.05 h, shown as 1.1 h, and the remaining 65 s is 1 m.
    library->deleteItem(items.ready);
    EXPECT_EQ(rows(), (QStringList{"Videos 5", "Audio", "Starred 1", "In Progress 2"}));
    EXPECT_EQ(view.summaryLabel()->text(), "5 items · 1 m transcribed");

    // 7,200 and 65 seconds make 7,265 s, or 2.02 h, shown with one decimal as 2.0 h.
    items.missing->setDurationSeconds(7200);
    EXPECT_EQ(view.summaryLabel()->text(), "5 items · 2.0 h transcribed") << "a duration arriving is counted";

    // The last two items in progress become ready, so that row loses its badge.
    for (const auto& item : {items.downloading, items.transcribing})
        item->setStage(VideoItem::Stage::ready());
    const auto audio = addFinishedAudioFile();
    EXPECT_EQ(rows(), (QStringList{"Videos 5", "Audio 1", "Starred 1", "In Progress"}));
    EXPECT_EQ(view.summaryLabel()->text(), "6 items · 2.0 h transcribed") << "the new file has no transcript yet";
    // Segments make the file count as transcribed. Its 1,800 s then bring the sum to 9,065 s, or
    // 2.52 h, shown as 2.5 h.
    audio->setSegments({{0, 1, " Hello"}});
    audio->setDurationSeconds(1800);
    EXPECT_EQ(view.summaryLabel()->text(), "6 items · 2.5 h transcribed");
}

TEST_F(SidebarViewTest, RowsChooseTheFilterAndFollowIt)
{
    openWithEveryStage();
    SidebarView& view = makeSidebar();
    QListWidget* list = view.filterList();
    EXPECT_EQ(selectedRow(), "Videos");

    // Rows are counted from 0 in the order Videos, Audio, Starred, In Progress, so 2 is Starred.
    list->setCurrentRow(2);
    EXPECT_EQ(library->filter(), LibraryFilter::starred);
    saveScreenshot(view, "SidebarView-starred-selected");

    // Now the change starts in the library, and the list has to move its selection to match.
    library->setFilter(LibraryFilter::inProgress);
    EXPECT_EQ(selectedRow(), "In Progress") << "the selected row follows the library";

    // The sidebar does not stay without a selection: the filter returns to Videos and that row is
    // selected again.
    list->clearSelection();
    EXPECT_EQ(library->filter(), LibraryFilter::videos) << "no row selected goes back to Videos";
    EXPECT_EQ(selectedRow(), "Videos");

    list->setCurrentRow(1);
    EXPECT_EQ(library->filter(), LibraryFilter::audio);
}

TEST_F(SidebarViewTest, TheSelectedRowKeepsItsSymbolReadable)
{
    openWithEveryStage();
    SidebarView& view = makeSidebar();
    const QIcon icon = view.filterList()->item(0)->icon();
    const QImage normal = icon.pixmap(QSize(18, 18), QIcon::Normal).toImage();
    const QImage selected = icon.pixmap(QSize(18, 18), QIcon::Selected).toImage();
    EXPECT_NE(normal, selected) << "the selected row draws its symbol in the selection's text colour";
    const QColor onSelection = view.filterList()->palette().color(QPalette::HighlightedText);
    // Looks for the most opaque pixel. The edges of a symbol are blended and translucent, so this
    // pixel shows the drawing colour best.
    QColor strongest(Qt::transparent);
    for (int y = 0; y < selected.height(); ++y) {
        for (int x = 0; x < selected.width(); ++x) {
            if (selected.pixelColor(x, y).alpha() > strongest.alpha())
                strongest = selected.pixelColor(x, y);
        }
    }
    // Each channel may differ by less than 40. The alpha check keeps an empty image from passing
    // when the selection's text is black, since a transparent pixel is black as well.
    const bool drawnInSelectionText = strongest.alpha() > 100 && std::abs(strongest.red() - onSelection.red()) < 40
                                      && std::abs(strongest.green() - onSelection.green()) < 40
                                      && std::abs(strongest.blue() - onSelection.blue()) < 40;
    EXPECT_TRUE(drawnInSelectionText);
}

TEST_F(SidebarViewTest, ThePlayerBarComesAndGoesWithTheLoadedItem)
{
    open();
    // The long title puts the narrow sidebar's layout under strain in the screenshot.
    const auto audio = addFinishedAudioFile("A rather long episode title about rivers and the people who live by them.mp3");
    SidebarView& view = makeSidebar();
    EXPECT_EQ(view.playerBar(), nullptr);
    const auto dividers = view.findChildren<QFrame*>(QString(), Qt::FindChildrenRecursively);

    player->togglePlayback(*audio);
    ASSERT_NE(view.playerBar(), nullptr);
    EXPECT_TRUE(view.playerBar()->isVisible());
    // Both positions are mapped into the sidebar's coordinates, since the bar and the button may
    // have different parents. The bar's lower edge must lie above the button's top.
    const int barBottom = view.playerBar()->mapTo(&view, QPoint(0, view.playerBar()->height())).y();
    EXPECT_LT(barBottom, view.settingsButton()->mapTo(&view, QPoint(0, 0)).y()) << "the bar sits above Settings";
    media->last().tick(65.9);
    saveScreenshot(view, "SidebarView-player-bar");

    view.playerBar()->closeButton()->click();
    // Closing the bar also unloads the item from the player; it does not merely hide the bar.
    EXPECT_FALSE(player->currentItemID());
    EXPECT_EQ(view.playerBar(), nullptr) << "closing the player removes the bar";
    int visibleDividers = 0;
    // Counts visible horizontal lines anywhere in the sidebar, so a divider left behind by the
    // removed bar would make two.
    for (QFrame* frame : view.findChildren<QFrame*>()) {
        if (frame->frameShape() == QFrame::HLine && frame->isVisible())
            ++visibleDividers;
    }
    EXPECT_EQ(visibleDividers, 1) << "only the divider above Settings stays";
}

TEST_F(SidebarViewTest, SettingsOpensTheSettingsWindowThroughTheMainWindow)
{
    openWithEveryStage();
    LibraryWindow window(*library, *player);
    window.show();
    ASSERT_NE(window.sidebar(), nullptr);
    // The spy listens to the window and not to the sidebar, so the click must be passed on by the
    // window.
    QSignalSpy asked(&window, &LibraryWindow::settingsRequested);
    QToolButton* settings = window.sidebar()->settingsButton();
    EXPECT_EQ(settings->text(), "Settings");
    settings->click();
    EXPECT_EQ(asked.count(), 1);
}

// The items to put in the library and the exact summary line they must give.
struct SummaryCase {
    const char* name;
    /// Per item: its stored duration (negative for none) and whether it has a transcript.
    QList<std::pair<double, bool>> items;
    const char* expected;
};

class SidebarSummaryTest : public SidebarViewTest, public ::testing::WithParamInterface<SummaryCase>
{
};

TEST_P(SidebarSummaryTest, TheSummaryLineCountsItemsAndTranscribedTime)
{
    open();
    for (const auto& [duration, transcribed] : GetParam().items) {
        auto item = std::make_shared<VideoItem>(
            VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=abc"), "abc"), "A talk");
        // A negative duration is never stored, which leaves the item without one.
        if (duration >= 0)
            item->setDurationSeconds(duration);
        if (transcribed)
            item->setSegments({{0, 1, " Hello"}});
        // An item with a transcript is set to ready and one without to downloading, so the stage
        // agrees with the data.
        item->setStage(transcribed ? VideoItem::Stage::ready() : VideoItem::Stage::downloading(0.2));
        VideoLibraryTestAccess::insertAndSelect(*library, item);
    }
    EXPECT_EQ(makeSidebar().summaryLabel()->text(), QString::fromUtf8(GetParam().expected));
}

// Only transcribed items add time: 1,800 and 3,600 s give 1.5 h, and the 900 s download is left
// out. Minutes are rounded, so 89.5 s is 1 m and 90 s is 2 m. The unit is chosen before rounding,
// so 3,599 s reads 60 m and not 1.0 h. Ten hours are shown without a decimal.
INSTANTIATE_TEST_SUITE_P(
    Cases, SidebarSummaryTest,
    ::testing::Values(
        SummaryCase{"Empty", {}, "0 items · 0 m transcribed"},
        SummaryCase{"OneItem", {{600, false}}, "1 item · 0 m transcribed"},
        SummaryCase{"TwelveItems", QList<std::pair<double, bool>>(12, {60, true}), "12 items · 12 m transcribed"},
        SummaryCase{"TwoTranscriptsAndADownload", {{1800, true}, {3600, true}, {900, false}}, "3 items · 1.5 h transcribed"},
        SummaryCase{"ATranscriptWithoutDuration", {{-1, true}, {120, true}}, "2 items · 2 m transcribed"},
        SummaryCase{"NoTranscribedDuration", {{-1, true}}, "1 item · 0 m transcribed"},
        SummaryCase{"JustUnderAMinuteAndAHalf", {{89.5, true}}, "1 item · 1 m transcribed"},
        SummaryCase{"AMinuteAndAHalf", {{90, true}}, "1 item · 2 m transcribed"},
        SummaryCase{"JustUnderAnHour", {{3599, true}}, "1 item · 60 m transcribed"},
        SummaryCase{"TenHours", {{36000, true}}, "1 item · 10 h transcribed"}),
    [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
