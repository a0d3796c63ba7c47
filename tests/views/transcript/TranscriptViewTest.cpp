/*
 * Tests the transcript view, which lays out one paragraph per segment, with the live text as a
 * last paragraph while an item is being transcribed. The tests change the item, the settings or
 * the seek target and read the result from the list, its document and its scroll bar. They cover
 * seeking with a passing highlight, following new rows while pinned to the bottom, the time column
 * with its play buttons, and batches merged into rows already shown. Some updates apply at once
 * and others wait for the event loop, so those tests wait for a condition instead of checking
 * directly.
 */
#include "views/detail/DetailViewTestFixture.h"

#include "views/transcript/TranscriptView.h"

#include "views/ContrastCheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using Stage = VideoItem::Stage;

class TranscriptViewTest : public DetailViewTestFixture
{
protected:
    /// A shown transcript view of `item`, 600 × 400.
    std::unique_ptr<TranscriptView> show(VideoItem& item, std::optional<double> seekTarget = std::nullopt)
    {
        auto view = std::make_unique<TranscriptView>(item, *player, settings, seekTarget);
        // Set before the view is shown, so a seek target given at construction already jumps
        // instead of scrolling smoothly.
        view->setReduceMotion(true);
        view->resize(600, 400);
        view->show();
        return view;
    }
    static QScrollBar& scrollBar(TranscriptView& view) { return *view.list()->verticalScrollBar(); }
    // Also true when the rows fit the view, as value and maximum are then both 0.
    static bool atBottom(TranscriptView& view) { return scrollBar(view).value() == scrollBar(view).maximum(); }
};

TEST(TranscriptViewRowTest, TheRowSpokenAtATime)
{
    // The answer is the last segment that has started: 5 falls in the second, and 9.8 is exactly
    // the start of the third. Times before the first start give row 0 and times past the end give
    // the last row. Infinity counts as past the end, and NaN gives row 0.
    const QList<TranscriptSegment> list{{0, 4, "a"}, {4.2, 9, "b"}, {9.8, 12, "c"}};
    const struct {
        double seconds;
        int row;
    } cases[] = {
        {5, 1}, {9.8, 2}, {3, 0}, {1000, 2}, {-1, 0}, {0, 0}, {4.2, 1},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptView::rowForTime(list, c.seconds), c.row) << c.seconds;
    // Row 0 is returned even for an empty list, so the result alone does not prove that a row
    // exists.
    EXPECT_EQ(TranscriptView::rowForTime({}, 5), 0);
}

TEST_F(TranscriptViewTest, ASeekTargetPresentAtTheStartIsUsedOnceWhenShown)
{
    const auto item = youtubeItem();
    item->setSegments(manySegments(300));
    item->setStage(Stage::ready());
    auto view = show(*item, 600.0);
    QSignalSpy cleared(view.get(), &TranscriptView::seekTargetChanged);
    // The target is used some time after the view is shown, once the event loop runs. The spy,
    // attached after show, therefore still sees the signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->seekTarget().has_value(); }, 60'000));
    ASSERT_EQ(cleared.size(), 1);
    // The signal carries the new target, which is now empty.
    EXPECT_FALSE(cleared[0][0].value<std::optional<double>>().has_value());

    // The generated segments start four seconds apart, so 600 / 4 = 150.
    EXPECT_EQ(view->highlightedIndex(), 150);
    const QRect row = view->list()->rowRect(150);
    // The row is centred in the viewport, give or take two pixels of rounding.
    EXPECT_NEAR(row.center().y(), view->list()->viewport()->height() / 2, 2);
    saveShot(*view, "TranscriptView-seek-highlight");

    // With motion reduced the highlight goes after a second, without a fade.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->highlightedIndex().has_value(); }, 30'000));
    EXPECT_DOUBLE_EQ(view->list()->highlightOpacity(), 1.0);

    // A later target is used at once.
    view->setSeekTarget(4.5);
    // Checked without waiting, as the view is already on screen. 4.5 seconds lies in the second
    // segment.
    EXPECT_EQ(view->highlightedIndex(), 1);
    EXPECT_FALSE(view->seekTarget().has_value());
    // A row this close to the top cannot be centred, so the list stops at its upper end.
    EXPECT_EQ(scrollBar(*view).value(), 0);
}

TEST_F(TranscriptViewTest, ASeekWithoutSegmentsOnlyClearsTheTarget)
{
    const auto item = youtubeItem();
    item->setStage(Stage::transcribing(0.1));
    item->setLiveText("still listening");
    auto view = show(*item);
    view->setSeekTarget(12);
    // The target goes even though there is no row to show, so it cannot fire later when segments
    // arrive.
    EXPECT_FALSE(view->seekTarget().has_value());
    EXPECT_FALSE(view->highlightedIndex().has_value());
}

TEST_F(TranscriptViewTest, WithMotionTheSeekScrollsAndTheHighlightFades)
{
    const auto item = youtubeItem();
    item->setSegments(manySegments(300));
    item->setStage(Stage::ready());
    auto view = show(*item);
    // The helper switches motion off; this test needs it on.
    view->setReduceMotion(false);
    view->setSeekTarget(800);
    EXPECT_EQ(view->highlightedIndex(), 200);
    // The final scroll value is worked out by the list itself, so the animation has to end exactly
    // there.
    const int target = view->list()->centreScrollValue(200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollBar(*view).value() == target; }, 30'000));
    // The order of the waits matters: opacity falls while the highlight is still set, and only
    // afterwards is the highlight cleared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->list()->highlightOpacity() < 1.0; }, 30'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->highlightedIndex().has_value(); }, 30'000));
}

TEST_F(TranscriptViewTest, FollowsNewSegmentsWhilePinnedAndStopsWhenScrolledUp)
{
    const auto item = youtubeItem();
    item->setStage(Stage::transcribing(0));
    item->setLiveText("first");
    auto view = show(*item);
    // A view with nothing to scroll yet counts as pinned, so the first rows that overflow are
    // followed.
    EXPECT_TRUE(view->isPinnedToBottom());
    EXPECT_EQ(scrollBar(*view).value(), 0);

    item->appendSegments(manySegments(40));
    // With live text present, the position followed is the live row and not the last segment.
    EXPECT_EQ(view->visiblePosition(), TranscriptView::liveRowIdentity);
    EXPECT_TRUE(atBottom(*view));
    EXPECT_GT(scrollBar(*view).value(), 0);
    saveShot(*view, "TranscriptView-following-live-text");

    // Live text that only changes does not move the list.
    scrollBar(*view).setValue(scrollBar(*view).maximum() - 1);
    const int before = scrollBar(*view).value();
    item->setLiveText("first words, and more");
    EXPECT_EQ(scrollBar(*view).value(), before);

    // Without live text the last segment row follows.
    item->setLiveText("");
    QList<TranscriptSegment> more = manySegments(41);
    item->appendSegments({more.last()});
    // The first 40 rows are numbered 0 to 39, so the added one is row 40.
    EXPECT_EQ(view->visiblePosition(), 40);
    EXPECT_TRUE(atBottom(*view));

    // Scrolled up: the list stays where the user put it.
    scrollBar(*view).setValue(0);
    // Moving the scroll bar is enough to end the following; no other call is needed.
    EXPECT_FALSE(view->isPinnedToBottom());
    item->appendSegments({{200, 204, "new"}});
    EXPECT_EQ(scrollBar(*view).value(), 0);

    // Back at the end: following resumes.
    scrollBar(*view).setValue(scrollBar(*view).maximum());
    EXPECT_TRUE(view->isPinnedToBottom());
    item->appendSegments({{204, 208, "newer"}});
    EXPECT_TRUE(atBottom(*view));
    // Two more segments have been added since row 40, one of them while the list was not
    // following.
    EXPECT_EQ(view->visiblePosition(), 42);
}

TEST_F(TranscriptViewTest, LiveTextReportedManyTimesInOneTurnIsLaidOutOnce)
{
    const auto item = youtubeItem();
    item->setStage(Stage::transcribing(0.2));
    item->setSegments(manySegments(20));
    item->setLiveText("w");
    auto view = show(*item);
    QTextDocument* document = view->list()->document();
    int edits = 0;
    QObject::connect(document, &QTextDocument::contentsChange, [&] { ++edits; });

    QString text;
    // The event loop does not run between these 50 changes, so the view may combine them.
    for (int step = 0; step < 50; ++step)
        item->setLiveText(text += QStringLiteral(" w%1").arg(step));
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->lastBlock().text() == text; }, 5000));
    // A single edit replaces the old live text with the final one. Fifty would mean a layout for
    // each report.
    EXPECT_EQ(edits, 1);
    // 20 segments and the live row.
    EXPECT_EQ(document->blockCount(), 21);

    // A segment batch in the same turn as new live text: the row goes before the live row, which then changes.
    item->setLiveText(text + " more");
    item->appendSegments({{100, 104, "next row"}});
    // The new segment is in the document at once, without waiting, while the live text follows a
    // turn later.
    EXPECT_EQ(document->findBlockByNumber(20).text(), QString("next row"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->lastBlock().text() == text + " more"; }, 5000));
    EXPECT_EQ(document->blockCount(), 22);
    EXPECT_EQ(document->findBlockByNumber(20).text(), QString("next row"));
}

TEST_F(TranscriptViewTest, TheRowReportedAtTheBottomDecidesThePinning)
{
    const auto item = youtubeItem();
    item->setStage(Stage::transcribing(0.5));
    item->setSegments(manySegments(60));
    auto view = show(*item);
    // With rows 0 to 59, the last two count as the bottom and row 57 no longer does. The live
    // row's identity always pins, even though this item has no live text. The cases run on one
    // view, so the last one also shows that pinning comes back after row 10 ended it.
    const struct {
        qint64 row;
        bool pinned;
    } cases[] = {{59, true}, {58, true}, {57, false}, {10, false}, {TranscriptView::liveRowIdentity, true}};
    for (const auto& c : cases) {
        view->setVisiblePosition(c.row);
        EXPECT_EQ(view->isPinnedToBottom(), c.pinned) << c.row;
    }
}

TEST_F(TranscriptViewTest, AFinishedItemNeverScrollsByItself)
{
    for (const Stage& stage : {Stage::ready(), Stage::failed(ProcessingStep::summarize, "x"), Stage::fileMissing()}) {
        const auto item = youtubeItem();
        item->setStage(stage);
        item->setSegments(manySegments(10));
        auto view = show(*item);
        // Leaves out the ten rows already shown and adds fifty, enough to overflow the view.
        // Nothing is transcribing in these stages, so the list must stay at the top.
        item->appendSegments(manySegments(60).mid(10));
        EXPECT_EQ(scrollBar(*view).value(), 0);
    }
}

TEST_F(TranscriptViewTest, RowsShowTrimmedTextAndLiveTextAsItIs)
{
    const auto item = youtubeItem();
    item->setStage(Stage::transcribing(0.5));
    item->setSegments({{0, 2, "   leading spaces\t"}, {2, 4, "line\nbreak"}});
    item->setLiveText("  live words ");
    auto view = show(*item);
    QTextDocument* document = view->list()->document();
    // Two segments and the live row; the break inside the second segment must not add a paragraph.
    ASSERT_EQ(document->blockCount(), 3);
    EXPECT_EQ(document->findBlockByNumber(0).text(), QString("leading spaces"));
    // A line separator wraps the text inside one paragraph. This keeps row numbers and paragraph
    // numbers equal, which the lookups in these tests rely on.
    EXPECT_EQ(document->findBlockByNumber(1).text(), QString("line") + QChar::LineSeparator + "break");
    EXPECT_EQ(document->findBlockByNumber(2).text(), QString("  live words "));
    EXPECT_TRUE(document->findBlockByNumber(2).begin().fragment().charFormat().font().italic());
    // The live row has no time, so it starts at the plain side padding.
    EXPECT_EQ(document->findBlockByNumber(2).blockFormat().leftMargin(), TranscriptViewList::sidePadding);
    // 12 above the list, 3 above the row's text.
    EXPECT_EQ(view->list()->rowRect(0).top(), 12);
    saveShot(*view, "TranscriptView-rows");
}

TEST_F(TranscriptViewTest, TheTimestampsCheckboxHidesTheTimeColumn)
{
    // A local recording has play buttons, so the test can show that they go together with the time
    // column.
    const auto item = localAudioItem();
    item->setStage(Stage::ready());
    item->setSegments(segments({0, 4.2, 9.8}));
    auto view = show(*item);
    EXPECT_TRUE(view->timestampsToggle()->isChecked());
    EXPECT_EQ(view->timestampsToggle()->text(), QString("Timestamps"));
    EXPECT_TRUE(view->list()->showsPlayButtons());
    // The larger margin leaves room for the time, which is not part of the paragraph's text.
    EXPECT_GT(view->list()->document()->firstBlock().blockFormat().leftMargin(), TranscriptViewList::sidePadding);

    view->timestampsToggle()->click();
    // The click has to reach the store, not just this view.
    EXPECT_EQ(SettingsStore::shared().value(AppSettings::Keys::showTranscriptTimestamps), QVariant(false));
    EXPECT_FALSE(view->list()->showsTimestamps());
    // The buttons sit with the times, so they go too, although the item is still playable.
    EXPECT_FALSE(view->list()->showsPlayButtons());
    EXPECT_EQ(view->list()->document()->firstBlock().blockFormat().leftMargin(), TranscriptViewList::sidePadding);
    saveShot(*view, "TranscriptView-without-timestamps");

    // Every transcript view shares the setting.
    auto other = show(*item);
    EXPECT_FALSE(other->timestampsToggle()->isChecked());
    // Changed in the settings and not by a click; both open views must pick it up.
    settings.setShowTranscriptTimestamps(true);
    EXPECT_TRUE(view->list()->showsTimestamps());
    EXPECT_TRUE(other->timestampsToggle()->isChecked());
}

TEST_F(TranscriptViewTest, APlayableRowPlaysFromItsStartOnHover)
{
    const auto item = localAudioItem();
    item->setStage(Stage::ready());
    item->setSegments(segments({0, 4.2, 9.8}));
    auto view = show(*item);
    TranscriptViewList& list = *view->list();
    ASSERT_TRUE(list.showsPlayButtons());

    const QRect row = list.rowRect(1);
    QTest::mouseMove(list.viewport(), row.center());
    // Hovering reaches the view through the event loop, so the button is looked up only once the
    // row counts as hovered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hoveredIndex() == 1; }, 60'000));
    EXPECT_EQ(list.playButtonToolTip(1), QString("Play from 0:04"));
    saveShot(*view, "TranscriptView-hover-play");

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.playButtonRect(1).center());
    EXPECT_EQ(player->currentItemID(), item->id());
    EXPECT_TRUE(player->isPlaying());
    // Guards the call to last() below.
    ASSERT_FALSE(media->opened.isEmpty());
    // Playback starts at the segment's exact start, not at the whole second named in the tooltip.
    EXPECT_DOUBLE_EQ(media->last().position, 4.2);
}

// What the screen shows, not a fresh paint: a long transcript opened in a
// shown window is laid out in the background, so its first paint comes
// before the layout is done, and nothing need paint it again.
TEST_F(TranscriptViewTest, EveryVisibleRowShowsItsTimeOnTheScreen)
{
    // The view is placed in a window that is already on screen, as a tab would be, instead of
    // being a window itself.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto item = youtubeItem();
    item->setSegments(manySegments(120));
    item->setStage(Stage::ready());
    // Makes sure the transcript is long enough for the background layout this test is about.
    ASSERT_GT(item->transcriptText().size(), 3000);
    auto* view = new TranscriptView(*item, *player, settings);
    layout->addWidget(view);
    view->show();
    // Gives the view its final size now; otherwise the layout would wait for the event loop and
    // the first paint would use the wrong size.
    layout->activate();
    TranscriptViewList& list = *view->list();
    auto expectTimeOnEveryVisibleRow = [&](const char* when) {
        const QImage screen = screenImage(*list.viewport());
        // Ends this lambda only; the rest of the test still runs.
        ASSERT_FALSE(screen.isNull());
        screen.save(screenshotFolder() + "/TranscriptView-long-on-screen-" + when + ".png");
        // A corner pixel near the edge of the viewport supplies the background that the times are
        // compared with.
        const QColor background = ContrastCheck::colourAt(screen, {2, 2});
        int rows = 0;
        QList<int> missing;
        for (int row = 0; row < list.segments().size(); ++row) {
            const QRect rect = list.rowRect(row);
            // Stops at the first row cut off by the lower edge, whose time may be partly hidden.
            if (rect.bottom() >= list.viewport()->height())
                break;
            const QRect timeColumn(TranscriptViewList::sidePadding, rect.top(), TranscriptViewList::timeColumnWidth,
                                   rect.height());
            // Takes the strongest contrast in the row's time column. Below 2.0 the column is
            // treated as blank, so faint text still has to stand out that much.
            if (ContrastCheck::strongest(screen, timeColumn, background) < 2.0)
                missing.append(row);
            ++rows;
        }
        // Guards against a pass with hardly any rows examined.
        EXPECT_GT(rows, 10) << when;
        EXPECT_TRUE(missing.isEmpty()) << when << ": " << missing.size() << " of " << rows
                                       << " visible rows show no time, the first " << missing.value(0);
    };

    // The tab's first paint, before the event loop turns and the layout goes on.
    list.viewport()->repaint();
    expectTimeOnEveryVisibleRow("first-paint");
    QTextDocument* document = list.document();
    // The last paragraph has lines once the layout has reached the end of the document.
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->lastBlock().layout()->lineCount() > 0; }, 30'000));
    // Lets any repaint that the finished layout asked for happen before the second picture.
    QApplication::processEvents();
    expectTimeOnEveryVisibleRow("settled");
}

// The kind of item decides: the same stage with a local recording does show the buttons.
TEST_F(TranscriptViewTest, AYouTubeItemHasNoPlayButtons)
{
    const auto item = youtubeItem();
    item->setStage(Stage::ready());
    item->setSegments(segments({0, 4.2}));
    auto view = show(*item);
    EXPECT_TRUE(view->list()->showsTimestamps());
    EXPECT_FALSE(view->list()->showsPlayButtons());
}

} // namespace

namespace {

/// A batch of segments sorted into a shown transcript, as the pipeline does
/// while several parts of a recording are transcribed at once.
struct BatchCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    QList<int> shown;  ///< indices into the full list, shown first
    QList<int> batch;  ///< indices that arrive next
};

class TranscriptBatchTest : public DetailViewTestFixture, public ::testing::WithParamInterface<BatchCase>
{
};

QList<TranscriptSegment> pick(const QList<TranscriptSegment>& all, const QList<int>& indices)
{
    QList<TranscriptSegment> picked;
    for (int index : indices)
        picked.append(all[index]);
    // The batch is sorted by start time, whatever order the indices are in. Called with the shown
    // and new indices joined, it also yields the expected merged list.
    std::sort(picked.begin(), picked.end(),
              [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.start < b.start; });
    return picked;
}

TEST_P(TranscriptBatchTest, ABatchAddsItsRowsWithoutRebuildingTheList)
{
    const QList<TranscriptSegment> all = manySegments(12);
    const auto item = youtubeItem();
    item->setStage(Stage::transcribing(0.5));
    // Keeps a live row at the end, so each batch must be placed before it.
    item->setLiveText("and then");
    item->setSegments(pick(all, GetParam().shown));
    TranscriptView view(*item, *player, settings);
    view.resize(600, 400);
    view.show();

    // Mark the laid-out rows: a rebuilt list has new paragraphs without the mark.
    QTextDocument& document = *view.list()->document();
    // The number is an arbitrary mark; paragraphs start out with a user state of -1. The mark
    // belongs to the paragraph and does not survive a rebuild.
    for (int row = 0; row < GetParam().shown.size(); ++row)
        document.findBlockByNumber(row).setUserState(7);
    item->appendSegments(pick(all, GetParam().batch));

    int kept = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        kept += block.userState() == 7 ? 1 : 0;
    // A row inserted before the first one takes over the first paragraph.
    EXPECT_GE(kept, GetParam().shown.size() - 1) << "rows already shown stay in place";
    const QList<TranscriptSegment> expected = pick(all, GetParam().shown + GetParam().batch);
    // The extra paragraph is the live row. Interleaving 0, 2, 4, 6 with 1, 3, 5, 7, 8 gives nine
    // rows and so ten paragraphs.
    ASSERT_EQ(document.blockCount(), expected.size() + 1);
    for (int row = 0; row < expected.size(); ++row)
        EXPECT_EQ(document.findBlockByNumber(row).text(), expected[row].text.trimmed()) << row;
    EXPECT_EQ(document.lastBlock().text(), "and then");
    // Rows from the batch and rows shown earlier must share one margin, or the text column would
    // be uneven.
    EXPECT_EQ(document.findBlockByNumber(0).blockFormat().leftMargin(),
              document.findBlockByNumber(int(expected.size()) - 1).blockFormat().leftMargin());
}

// The cases place new rows at the end, at the front, in one gap and in several gaps at once. The
// last one also runs past the final shown row, so a single batch needs both inserting and
// appending.
INSTANTIATE_TEST_SUITE_P(Batches, TranscriptBatchTest,
                         ::testing::Values(BatchCase{"AppendedAtTheEnd", {0, 1, 2, 3}, {4, 5, 6}},
                                           BatchCase{"InsertedBeforeTheFirstRow", {6, 7, 8}, {0, 1, 2}},
                                           BatchCase{"InsertedInTheMiddle", {0, 1, 2, 9, 10, 11}, {4, 5, 6}},
                                           BatchCase{"InterleavedWithTheShownRows", {0, 2, 4, 6}, {1, 3, 5, 7, 8}}),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

TEST_F(TranscriptViewTest, AListThatDropsShownRowsIsRebuilt)
{
    const QList<TranscriptSegment> all = manySegments(6);
    const auto item = youtubeItem();
    item->setStage(Stage::transcribing(0.5));
    item->setSegments(all);
    auto view = show(*item);
    // Rows 0 and 1 are gone, so the new list cannot be reached by adding rows to the old one.
    item->setSegments(all.mid(2));
    QTextDocument& document = *view->list()->document();
    // Four segments are left, and without live text there is no extra paragraph.
    ASSERT_EQ(document.blockCount(), 4);
    EXPECT_EQ(document.firstBlock().text(), all[2].text.trimmed());
}

} // namespace
