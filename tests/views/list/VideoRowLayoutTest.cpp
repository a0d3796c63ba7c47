// The item list paints its rows: no widget per row, however long the list,
// and each row's height comes from the same layout its painting reads.
#include "views/ViewTestFixture.h"

#include "library/text/LocaleText.h"
#include "library/text/TimeFormatting.h"
#include "support/DefaultLocale.h"
#include "views/list/ThumbnailPainter.h"
#include "views/list/VideoListFilterModel.h"
#include "views/list/VideoListPanel.h"
#include "views/list/VideoRowDelegate.h"
#include "views/list/VideoRowStyle.h"

#include <QFontMetricsF>
#include <QListView>
#include <QSet>
#include <QScrollBar>

namespace {

using Stage = VideoItem::Stage;

// Checks row geometry in two ways: by asking a shown list where its rows lie, and by calling
// VideoRowLayout::of() directly with an item, a width and a style. Tests of the first kind write
// records, open the library, show a panel and compare its rectangles with the layout. Those of the
// second kind build a panel only for its delegate's style and never show it. Record i becomes row
// i and also items()[i], which the tests use to go from a row to its item.
class VideoRowLayoutTest : public ViewTestFixture
{
protected:
    /// A library of `count` finished YouTube items, "Talk 0" first.
    void openWithTalks(int count)
    {
        QList<VideoItemRecord> records;
        for (int i = 0; i < count; ++i)
            records.append(youtubeRecord(QString("Talk %1").arg(i)));
        // The records must be on disk before open(), which loads them.
        writeLibrary(records);
        open();
    }

    /// A shown list of `count` talks.
    std::unique_ptr<VideoListPanel> shownListOfTalks(int count)
    {
        openWithTalks(count);
        auto view = std::make_unique<VideoListPanel>(*library, *player);
        view->resize(340, 620);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    static bool isOnScreen(const VideoListPanel& view, int row)
    {
        QListView* list = view.listView();
        // A row that is only partly visible counts as on screen. Rows scrolled away still have a
        // rectangle, but it lies above or below the viewport's.
        return list->viewport()->rect().intersects(list->visualRect(view.model()->index(row, 0)));
    }
};

TEST_F(VideoRowLayoutTest, ALongListHasNoWidgetPerRow)
{
    const auto shown = shownListOfTalks(300);
    VideoListPanel& view = *shown;
    QWidget* viewport = view.listView()->viewport();
    // Direct children only, so that widgets nested inside the empty state do not add to the count.
    const QList<QWidget*> children = viewport->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    EXPECT_LE(children.size(), 2) << "the play button and the empty state, not a widget per row";
    EXPECT_TRUE(isOnScreen(view, 0));

    QScrollBar* scroll = view.listView()->verticalScrollBar();
    // After the jump row 299 must be visible and row 0 must not; the second check shows that the
    // list really scrolled instead of fitting all rows at once.
    scroll->setValue(scroll->maximum());
    EXPECT_TRUE(isOnScreen(view, 299)) << "the last row, now on screen";
    EXPECT_FALSE(isOnScreen(view, 0));
    EXPECT_EQ(view.model()->itemAt(299)->title(), "Talk 299");
    saveScreenshot(view, "VideoListPanel-scrolled-to-the-end");
}

TEST_F(VideoRowLayoutTest, SelectingAFarRowScrollsToIt)
{
    const auto shown = shownListOfTalks(200);
    VideoListPanel& view = *shown;
    // Without this the test would prove nothing: a row already in view needs no scrolling.
    ASSERT_FALSE(isOnScreen(view, 150));

    // The selection is made in the library, not in the view, so the panel has to pick it up,
    // select the row and scroll, all before this call returns.
    library->setSelectedItemID(library->items()[150]->id());

    EXPECT_TRUE(isOnScreen(view, 150)) << "the list scrolls to the selection";
    const QModelIndexList selected = view.listView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 150);
}

// A long list measures its titles together on the pool before the layout;
// every row, near the top or scrolled to far below, must have the height
// that the same row gets from titles measured one at a time here.
TEST_F(VideoRowLayoutTest, TitlesMeasuredTogetherGiveEveryRowItsOwnHeight)
{
    // Texts that wrap and measure differently: Japanese has no spaces to break at, Arabic runs
    // from right to left, and emoji usually come from another font.
    const QStringList scripts{"日本語の講演とその長い題名についての話", "محاضرة عن الأشياء الكثيرة في هذا العالم",
                              "Ein Vortrag über Größe, Maß und Übermaß", "Talk 🎙️ with emoji 🚀 and more"};
    QList<VideoItemRecord> records;
    // Every fifth title is a script, taken in turn: rows 0, 5, 10 and 15 use the four of them and
    // row 20 starts over. Zero to two trailing spaces vary them further. The others repeat " about
    // it" 0 to 11 times, so they run from 4 to 103 characters.
    for (int i = 0; i < 600; ++i) {
        // Titles of every length around the point where a second line starts.
        const QString title = i % 5 == 0 ? scripts[(i / 5) % scripts.size()] + QString(" ").repeated(i % 3)
                                         : "Talk" + QString(" about it").repeated(i % 12);
        records.append(youtubeRecord(title));
    }
    writeLibrary(records);
    open();
    VideoListPanel view(*library, *player);
    view.resize(340, 620);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents(); // the layout at the width with the scroll bar
    QListView* list = view.listView();
    // A style of its own, so the titles are measured here apart from the delegate's style.
    const VideoRowStyle measuredHere;
    const int width = list->viewport()->width();
    QSet<int> heights;
    // A row's height is taken as the distance to the top of the next one, which would also reveal
    // a gap or an overlap. The last row has no next one and is checked after the loop.
    for (int row = 0; row + 1 < view.model()->rowCount(); ++row) {
        const int laidOut = list->visualRect(view.model()->index(row + 1, 0)).top()
                            - list->visualRect(view.model()->index(row, 0)).top();
        // The rectangle has height 0 because the height is a result of the layout, not an input;
        // only position and width matter.
        const int own = VideoRowLayout::of(*view.model()->itemAt(row), QRect(0, 0, width, 0), measuredHere).height;
        ASSERT_EQ(laidOut, own) << "row " << row << ": " << view.model()->itemAt(row)->title().toStdString();
        heights.insert(own);
    }
    // Guards the loop itself: if all rows were equally high, matching heights would say little
    // about wrapping.
    EXPECT_GE(heights.size(), 2) << "titles on one line and on two";

    const QModelIndex last = view.model()->index(view.model()->rowCount() - 1, 0);
    list->scrollTo(last);
    EXPECT_TRUE(isOnScreen(view, view.model()->rowCount() - 1));
    EXPECT_EQ(list->visualRect(last).height(),
              VideoRowLayout::of(*view.model()->itemAt(last.row()), QRect(0, 0, width, 0), measuredHere).height);
}

TEST_F(VideoRowLayoutTest, ARowOffScreenTakesItsNewHeightWhenItsItemChanges)
{
    const auto shown = shownListOfTalks(200);
    VideoListPanel& view = *shown;
    QListView* list = view.listView();
    const QModelIndex far = view.model()->index(180, 0);
    ASSERT_FALSE(isOnScreen(view, 180));
    const int before = list->visualRect(far).height();

    // Both changes add lines: the detail is long enough to wrap in the status line, and the title
    // below takes a second one.
    library->items()[180]->setStage(Stage::downloading(0.5, QString("Looking up the episode, then its audio, then more")));
    library->items()[180]->setTitle("A title that is long enough to wrap onto a second line in a narrow list");

    // Read before any scrolling, so the new height cannot come from the row having been painted.
    const int after = list->visualRect(far).height();
    EXPECT_GT(after, before);
    list->scrollTo(far);
    EXPECT_EQ(list->visualRect(far).height(), view.delegate()->layout(far, list->visualRect(far)).height)
        << "the row's rectangle is its layout's height";
}

TEST_F(VideoRowLayoutTest, ANewWidthWrapsTheTitlesAgainAndANewHeightChangesNoRow)
{
    writeLibrary({youtubeRecord("A title of about forty characters long")});
    open();
    VideoListPanel view(*library, *player);
    view.resize(520, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QListView* list = view.listView();
    const QModelIndex row = view.model()->index(0, 0);
    const int wide = list->visualRect(row).height();

    view.resize(300, 400);
    // The list may put off its layout until events are handled, so each resize is followed by a
    // turn of the event loop before rectangles are read.
    QCoreApplication::processEvents();
    const int narrow = list->visualRect(row).height();
    EXPECT_GT(narrow, wide) << "the title takes a second line";
    EXPECT_EQ(list->visualRect(row).width(), list->viewport()->width());

    view.resize(300, 600);
    QCoreApplication::processEvents();
    // Only the height of the window changed, so the wrapping must stay as it was.
    EXPECT_EQ(list->visualRect(row).height(), narrow);
    view.resize(520, 600);
    QCoreApplication::processEvents();
    // Going back to the first width must also make the row shorter again; a height that could only
    // grow would fail here.
    EXPECT_EQ(list->visualRect(row).height(), wide);
}

// Every kind of row, at every width the list may have: the parts lie inside
// the row and the title's lines fit their width, so nothing is cut off.
struct ShapeCase {
    // Joined with the width to form the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    QString title;
    Stage stage;
    bool starred;
};

// Each entry forces one shape: the repeated title has 216 characters and overflows two lines, and
// the single word has 80 letters with no space to break at. TallerContentMakesATallerRow takes the
// title of entry 1, so the two-line title must keep its place.
const ShapeCase shapeCases[] = {
    {"short_title_ready", "Talk", Stage::ready(), false},
    {"two_line_title", "A title that is long enough to wrap onto a second line in a narrow list", Stage::ready(), true},
    {"elided_title", QString("A very long title ").repeated(12), Stage::ready(), false},
    {"one_long_word", QString("Supercalifragilistic").repeated(4), Stage::ready(), false},
    {"downloading", "Talk", Stage::downloading(0.25), false},
    {"long_detail_wraps", "Talk", Stage::transcribing(0.3, QString("Loading the large speech model from the disk, then the rest")), false},
    {"failed", "Talk", Stage::failed(ProcessingStep::summarize, "No key."), false},
    {"missing_file", "Talk", Stage::fileMissing(), false},
};

// Takes the parameter interface instead of TestWithParam, because ViewTestFixture is already a
// googletest fixture and a second test base would make the class ambiguous.
class RowShapeTest : public ViewTestFixture, public testing::WithParamInterface<std::tuple<ShapeCase, int>>
{
};

TEST_P(RowShapeTest, EveryPartLiesInsideTheRow)
{
    const auto& [shape, width] = GetParam();
    writeLibrary({youtubeRecord(shape.title)});
    open();
    const auto item = library->items().first();
    item->setStage(shape.stage);
    if (shape.starred)
        library->toggleStar(*item);
    library->setFilter(LibraryFilter::videos);
    VideoListPanel view(*library, *player);
    const VideoRowStyle& style = view.delegate()->style();

    // The row starts at 40, not 0, so a part placed without adding the row's own top would fall
    // outside it.
    const QRect row(0, 40, width, 0);
    const VideoRowLayout layout = VideoRowLayout::of(*item, row, style);
    const QRect inside = QRect(row.left(), row.top(), width, layout.height).marginsRemoved(VideoRowLayout::margins);
    for (const QRect& part : {layout.thumbnail, layout.title, layout.kind, layout.missingNote, layout.stageBar,
                              layout.status, layout.date, layout.star}) {
        // Empty rectangles are parts this stage does not show, and they have no position worth
        // checking.
        if (!part.isEmpty())
            EXPECT_TRUE(inside.contains(part)) << "part " << testing::PrintToString(std::make_tuple(part.x(), part.y(), part.width(), part.height()));
    }
    EXPECT_FALSE(layout.title.intersects(layout.date)) << "the title keeps clear of the date";
    // QRect::bottom() is the last pixel inside, top + height - 1, so the 1 leads to the first free
    // pixel. A title from 44 with height 16 ends at 59; with a spacing of 3, the next line may
    // start at 63 at the latest.
    EXPECT_LE(layout.kind.top(), layout.title.bottom() + 1 + VideoRowLayout::lineSpacing);

    const QStringList lines = VideoRowLayout::titleLines(item->title(), style.titleFont, layout.title.width(),
                                                         layout.titleLineCount);
    // The title must break into exactly as many lines as the layout reserved: more would be cut
    // off, fewer would leave a blank line.
    EXPECT_EQ(lines.size(), layout.titleLineCount);
    EXPECT_LE(lines.size(), VideoRowLayout::maxTitleLines);
    const QFontMetrics metrics(style.titleFont);
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), layout.title.width()) << line.toStdString();
    if (layout.statusText && layout.statusWraps) {
        // The height of 10,000 is just more than any status text needs, so only the width limits
        // the wrapping and the result is the true height.
        const QRect needed = QFontMetrics(style.statusFont)
                                 .boundingRect(QRect(0, 0, layout.status.width(), 10'000), Qt::TextWordWrap,
                                               *layout.statusText);
        EXPECT_LE(needed.height(), layout.status.height()) << "the status line has room for all its lines";
    }
}

// Eight shapes at three widths make 24 tests, named like "downloading_at_340".
INSTANTIATE_TEST_SUITE_P(Shapes, RowShapeTest, testing::Combine(testing::ValuesIn(shapeCases), testing::Values(300, 340, 420)),
                         [](const testing::TestParamInfo<std::tuple<ShapeCase, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_at_" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST_F(VideoRowLayoutTest, TheRowsGapsAreTheDesignedOnes)
{
    writeLibrary({youtubeRecord("Talk")});
    open();
    const auto item = library->items().first();
    // A running stage and a star together make all the measured parts present; an empty rectangle
    // would make the distances below meaningless.
    item->setStage(Stage::transcribing(0.42));
    library->toggleStar(*item);
    VideoListPanel view(*library, *player);
    const QRect row(0, 40, 340, 0);
    const VideoRowLayout layout = VideoRowLayout::of(*item, row, view.delegate()->style());

    EXPECT_EQ(layout.thumbnail.top() - row.top(), 4) << "padding above the row";
    // The row ends below the lowest of its columns, and which one that is depends on the fonts, so
    // all three are considered.
    const int contentBottom = std::max({layout.thumbnail.bottom(), layout.status.bottom(), layout.star.bottom()});
    // Inclusive edges again: a row at 40 with height 64 ends on pixel 103, so content ending on 99
    // leaves 4.
    EXPECT_EQ(row.top() + layout.height - 1 - contentBottom, 4) << "padding below the row";
    EXPECT_EQ(layout.title.left() - layout.thumbnail.right() - 1, 10) << "between thumbnail and text";
    EXPECT_EQ(layout.kind.top() - layout.title.bottom() - 1, 3);
    EXPECT_EQ(layout.stageBar.top() - layout.kind.bottom() - 1, 3 + 3) << "spacing and the bar's own padding";
    EXPECT_EQ(layout.status.top() - layout.stageBar.bottom() - 1, 3 + 1) << "spacing and the status line's padding";
    // Spacing, the spacer's least width and spacing again.
    EXPECT_EQ(layout.date.left() - layout.title.right() - 1, 10 + 4 + 10);
    EXPECT_EQ(layout.star.top() - layout.date.bottom() - 1, 4);
}

TEST_F(VideoRowLayoutTest, TallerContentMakesATallerRow)
{
    writeLibrary({youtubeRecord("Talk"), youtubeRecord(shapeCases[1].title)});
    open();
    VideoListPanel view(*library, *player);
    const VideoRowStyle& style = view.delegate()->style();
    const auto shortTitle = library->items()[0];
    const auto longTitle = library->items()[1];
    // Lays the item out anew on each call, so the same item can be measured before and after a
    // change.
    auto height = [&](const VideoItem& item) { return VideoRowLayout::of(item, QRect(0, 0, 300, 0), style).height; };

    const int oneLine = height(*shortTitle);
    // A lower bound only, as larger fonts may make the text column taller than the thumbnail.
    EXPECT_GE(oneLine, ThumbnailPainter::frameSize.height() + VideoRowLayout::margins.top() + VideoRowLayout::margins.bottom())
        << "the thumbnail fits";
    EXPECT_GT(height(*longTitle), oneLine);
    shortTitle->setStage(Stage::downloading(0.1));
    const int withStatus = height(*shortTitle);
    shortTitle->setStage(Stage::downloading(0.1, QString("Looking up the episode, then its audio, then more and more")));
    EXPECT_GT(height(*shortTitle), withStatus) << "a status that wraps adds its lines";
    longTitle->setTitle(QString("A very long title ").repeated(12));
    // The left side is measured at 300 and the right side at 420. Both stop at two lines, so the
    // extra width changes nothing.
    EXPECT_EQ(height(*longTitle), VideoRowLayout::of(*library->items()[1], QRect(0, 0, 420, 0), style).height)
        << "a title past two lines is cut, at any width";
}

// The date column keeps room for the widest date of the locale, measured as
// the row cuts its one-line texts (by their fractional width): "May 28" is a
// little over 40 px in the caption font and must not come out as "May …".
TEST(VideoRowStyleTest, EveryDateOfTheLocaleIsShownWhole)
{
    const QLocale locales[] = {QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::English, QLocale::UnitedKingdom),
                               QLocale(QLocale::German, QLocale::Germany),
                               QLocale(QLocale::French, QLocale::France),
                               QLocale(QLocale::Finnish, QLocale::Finland),
                               QLocale(QLocale::Russian, QLocale::Russia),
                               QLocale(QLocale::Japanese, QLocale::Japan)};
    for (const QLocale& locale : locales) {
        // Must come before the style, so that the style and the date texts are both made under
        // this locale. It is destroyed at the end of each pass, before the next locale is chosen.
        const DefaultLocale chosen(locale);
        const VideoRowStyle style;
        const QFontMetricsF metrics(style.captionFont);
        // The column also holds texts that are not calendar dates: "Now", and whatever a time
        // earlier or later today is written as.
        QStringList dates{"Now", TimeFormatting::relativeDate(QDateTime(QDate::currentDate(), QTime(22, 58)))};
        // All 365 days of 2001, not a sample, because which date is widest depends on the month
        // names and digits of the font. With the two texts above that makes 367 per locale.
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= QDate(2001, month, 1).daysInMonth(); ++day)
                dates.append(LocaleText::monthAndDay(QDate(2001, month, day)));
        }
        // elidedText() returns the text unchanged only if it fits, so equality means that nothing
        // was cut.
        for (const QString& date : dates)
            EXPECT_EQ(metrics.elidedText(date, Qt::ElideRight, style.dateColumnWidth), date)
                << locale.name().toStdString() << ": " << metrics.horizontalAdvance(date) << " px in "
                << style.dateColumnWidth;
    }
}

} // namespace
