// The item list makes row widgets only near the screen and sizes the other
// rows by measuring them with a row that is never shown.
#include "views/ViewTestFixture.h"

#include "views/list/VideoListModel.h"
#include "views/list/VideoListView.h"
#include "views/list/VideoRowView.h"

#include <QScrollBar>

#include <algorithm>

namespace {

using Stage = VideoItem::Stage;

class RowWidgetListTest : public ViewTestFixture
{
protected:
    /// A library of `count` finished YouTube items, "Talk 0" first.
    void openWithTalks(int count)
    {
        QList<VideoItemRecord> records;
        for (int i = 0; i < count; ++i)
            records.append(youtubeRecord(QString("Talk %1").arg(i)));
        writeLibrary(records);
        open();
    }

    static QList<int> rowsWithWidgets(const VideoListView& view)
    {
        QList<int> rows;
        for (const auto& [index, widget] : view.listView()->rowWidgets())
            rows.append(index.row());
        // Sorted so that first() and last() are the topmost and bottommost rows that have a
        // widget.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    /// A shown list of `count` talks, every row laid out.
    std::unique_ptr<VideoListView> shownListOfTalks(int count)
    {
        openWithTalks(count);
        auto view = std::make_unique<VideoListView>(*library, *player);
        view->resize(340, 620);
        view->show();
        // EXPECT because GoogleTest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        layOutEveryRow(*view);
        return view;
    }

    // Runs the event loop until the last row has a valid rectangle, which means the layout has
    // reached the end. It needs at least one row: in an empty list the index is invalid and the
    // wait would time out.
    static void layOutEveryRow(VideoListView& view)
    {
        QListView* list = view.listView();
        const int last = view.model()->rowCount() - 1;
        QTRY_VERIFY(list->visualRect(view.model()->index(last)).isValid());
    }
};

TEST_F(RowWidgetListTest, OnlyTheRowsNearTheScreenHaveWidgets)
{
    const auto shown = shownListOfTalks(300);
    VideoListView& view = *shown;

    QList<int> rows = rowsWithWidgets(view);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), 0);
    EXPECT_LT(rows.size(), 60) << "a screenful and a screenful below, not 300 rows";
    QListView* list = view.listView();
    // The number of whole rows that fit in the viewport. Row 0 can stand for the others because
    // all the titles are equally short. Rows count from 0, so a last row above this number lies
    // below the screen.
    const int onScreen = list->viewport()->height() / list->visualRect(view.model()->index(0)).height();
    EXPECT_GT(rows.last(), onScreen) << "the rows just below the screen are made too";

    QScrollBar* scroll = view.listView()->verticalScrollBar();
    // Nothing here waits or processes events after the scroll, so the widgets for the new rows
    // must be there by the time they are read.
    scroll->setValue(scroll->maximum());
    rows = rowsWithWidgets(view);
    EXPECT_TRUE(rows.contains(299)) << "the last row, now on screen " << testing::PrintToString(rows) << scroll->value() << " " << view.listView()->visualRect(view.model()->index(299)).top();
    EXPECT_FALSE(rows.contains(0)) << "far above the screen";
    EXPECT_LT(rows.size(), 60);
    ASSERT_TRUE(view.rowView(299));
    EXPECT_EQ(view.rowView(299)->item()->title(), "Talk 299");
    saveScreenshot(view, "VideoListView-scrolled-to-the-end");
}

TEST_F(RowWidgetListTest, ARowMadeOnScrollingShowsTheSelection)
{
    const auto shown = shownListOfTalks(200);
    VideoListView& view = *shown;
    // Row 150 must start without a widget, otherwise the checks below would not show that a newly
    // made one picks up the selection.
    ASSERT_FALSE(view.rowView(150));

    library->setSelectedItemID(library->items()[150]->id());

    ASSERT_TRUE(view.rowView(150)) << "the list scrolls to the selection";
    EXPECT_TRUE(view.rowView(150)->isSelected());
    // Covers every row that has a widget, so a second row left selected would fail too. The cast
    // relies on the list's row widgets being VideoRowView objects.
    for (const auto& [index, widget] : view.listView()->rowWidgets())
        EXPECT_EQ(static_cast<VideoRowView*>(widget)->isSelected(), index.row() == 150) << index.row();
}

TEST_F(RowWidgetListTest, ARowOffScreenTakesItsNewHeightWhenItsItemChanges)
{
    const auto shown = shownListOfTalks(200);
    VideoListView& view = *shown;
    // A plain QModelIndex may be kept here because the test changes only an item's data and
    // neither adds nor removes rows.
    const QModelIndex far = view.model()->index(180);
    // Without a widget, the height read next can come only from the measuring row.
    ASSERT_FALSE(view.listView()->indexWidget(far));
    const int before = view.listView()->visualRect(far).height();

    // Both changes make the row taller: the stage brings a long detail text and the title wraps
    // onto a second line.
    library->items()[180]->setStage(Stage::downloading(0.5, QString("Looking up the episode, then its audio, then more")));
    library->items()[180]->setTitle("A title that is long enough to wrap onto a second line in a narrow list");
    layOutEveryRow(view);

    const int after = view.listView()->visualRect(far).height();
    EXPECT_GT(after, before);
    // Scrolling gives the row a real widget. If that widget needed a height other than the
    // measured one, the row would change size as it came into view.
    view.listView()->scrollTo(far);
    ASSERT_TRUE(view.rowView(180));
    EXPECT_EQ(view.listView()->visualRect(far).height(), after) << "the row's widget agrees with the measure";
}

// Measuring a row showing one item and then another gives the second item's
// own height: nothing of the first is left behind.
struct ShapeCase {
    // Becomes part of a test name, so it uses underscores and no spaces.
    const char* name;
    QString title;
    Stage stage;
    bool starred;
};

const ShapeCase shapeCases[] = {
    {"short_title_ready", "Talk", Stage::ready(), false},
    {"two_line_title", "A title that is long enough to wrap onto a second line in a narrow list", Stage::ready(), true},
    {"elided_title", QString("A very long title ").repeated(12), Stage::ready(), false},
    {"downloading", "Talk", Stage::downloading(0.25), false},
    {"long_detail_wraps", "Talk", Stage::transcribing(0.3, QString("Loading the large speech model from the disk, then the rest")), false},
    {"failed", "Talk", Stage::failed(ProcessingStep::summarize, "No key."), false},
    {"missing_file", "Talk", Stage::fileMissing(), false},
};

// Every ordered pair of the seven shapes is run, 49 in all, including each shape after itself,
// because what is left behind depends on which shape came first.
class RowMeasureTest : public ViewTestFixture, public testing::WithParamInterface<std::tuple<ShapeCase, ShapeCase>>
{
};

TEST_P(RowMeasureTest, TheMeasureOfARowIsItsOwnHeight)
{
    const auto& [first, second] = GetParam();
    writeLibrary({youtubeRecord(first.title), youtubeRecord(second.title)});
    open();
    const auto a = library->items()[0];
    const auto b = library->items()[1];
    for (auto [item, shape] : {std::pair{a, first}, std::pair{b, second}}) {
        item->setStage(shape.stage);
        // toggleStar() flips the state, so it is called only when the item differs from the wanted
        // one.
        if (shape.starred != item->isStarred())
            library->toggleStar(*item);
    }
    // Declared before the rows so that it is destroyed after them. In the other order the parent
    // would try to delete children that live on the stack.
    QWidget parent;
    VideoRowView measuring(a, *player, &parent);
    VideoRowView ownA(a, *player, &parent);
    VideoRowView ownB(b, *player, &parent);
    for (int width : {240, 320, 520}) {
        // The result is dropped on purpose; the call fills the measuring row with the first item
        // so that the next line can find leftovers.
        measuring.heightShowing(*a, width);
        EXPECT_EQ(measuring.heightShowing(*b, width), ownB.heightAt(width)) << width;

        // The list keeps one height per shape: rows of one shape are equally high.
        const VideoRowView::Shape shapeA = measuring.shapeShowing(*a, width);
        const VideoRowView::Shape shapeB = measuring.shapeShowing(*b, width);
        // The temporary row has never shown the first item, so its shape is the one to compare
        // against.
        EXPECT_EQ(shapeB, VideoRowView(b, *player, &parent).shapeShowing(*b, width)) << width;
        // The rule runs one way only: different shapes may happen to be equally high, but equal
        // shapes with different heights would make the list reuse a wrong height.
        if (shapeA == shapeB)
            EXPECT_EQ(ownA.heightAt(width), ownB.heightAt(width)) << width;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, RowMeasureTest,
                         testing::Combine(testing::ValuesIn(shapeCases), testing::ValuesIn(shapeCases)),
                         [](const testing::TestParamInfo<std::tuple<ShapeCase, ShapeCase>>& info) {
                             // Gives names such as "downloading_then_failed".
                             return std::string(std::get<0>(info.param).name) + "_then_" + std::get<1>(info.param).name;
                         });

} // namespace
