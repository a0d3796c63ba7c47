/*
 * Tests the widget that ties an item's summary and the stored text scale to a text view with a
 * find bar. Changes to the item or to the setting have to reach the text view without further
 * calls, and a seek link clicked inside it comes out as the outer view's own signal. Searching
 * works on the rendered text, so Markdown markers cannot be found. The item and settings come from
 * the shared fixture.
 */
#include "views/detail/DetailViewTestFixture.h"

#include "library/settings/AppSettings.h"
#include "views/summary/SummaryTextView.h"
#include "views/summary/SummaryView.h"
#include "views/summary/SummaryViewFindBar.h"

#include <QLineEdit>
#include <QSignalSpy>

namespace {

using SummaryViewTest = DetailViewTestFixture;

TEST_F(SummaryViewTest, FollowsTheItemsTextAndTheStoredScale)
{
    const auto item = youtubeItem();
    item->setSummaryText("First line\nsecond");
    // Stored before the view exists, so this checks the initial read; the removal further down
    // checks the live update.
    settings.setSummaryTextScale(1.3);
    SummaryView view(*item, settings);
    EXPECT_DOUBLE_EQ(view.textView()->scale(), 1.3);
    EXPECT_EQ(view.textView()->document()->toPlainText(), QString("First line\nsecond"));

    item->setSummaryText("First line\nsecond line\n## Next");
    EXPECT_EQ(view.textView()->document()->toPlainText(), QString("First line\nsecond line\nNext"));
    // Without a stored value the scale falls back to 1.0.
    SettingsStore::shared().remove(AppSettings::Keys::summaryTextScale);
    EXPECT_DOUBLE_EQ(view.textView()->scale(), 1.0);

    QSignalSpy seeks(&view, &SummaryView::seekRequested);
    emit view.textView()->anchorClicked(QUrl("skimwell://seek/90"));
    ASSERT_EQ(seeks.size(), 1);
    EXPECT_DOUBLE_EQ(seeks[0][0].toDouble(), 90);
}

TEST_F(SummaryViewTest, TheFindBarSearchesTheTextAsShown)
{
    const auto item = youtubeItem();
    item->setSummaryText("## Points\nThe turn comes at [12:34], said **twice**.\nAgain at [12:34].");
    SummaryView view(*item, settings);
    view.resize(500, 300);
    view.show();
    view.activateWindow();
    // Focus and key handling depend on an active window, so the test stops here if the window
    // never becomes one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_TRUE(view.findBar()->isHidden());

    QTest::keyClick(view.textView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(view.findBar()->isVisible());
    EXPECT_TRUE(view.findBar()->field()->hasFocus());

    QTest::keyClicks(view.findBar()->field(), "12:34");
    // The first match is selected while typing, before Return is pressed.
    EXPECT_EQ(view.textView()->textCursor().selectedText(), QString("12:34"));
    const int first = view.textView()->textCursor().selectionStart();
    QTest::keyClick(view.findBar()->field(), Qt::Key_Return);
    // Return moves on to the second 12:34, two lines further down.
    EXPECT_GT(view.textView()->textCursor().selectionStart(), first);
    saveShot(view, "SummaryView-find-bar");

    // Markdown markers and chip brackets are not part of the text.
    view.findBar()->field()->clear();
    QTest::keyClicks(view.findBar()->field(), "**twice");
    // The search finds nothing, and the earlier match must not stay selected either.
    EXPECT_FALSE(view.textView()->textCursor().hasSelection());
    view.findBar()->field()->clear();
    QTest::keyClicks(view.findBar()->field(), "[12");
    EXPECT_FALSE(view.textView()->textCursor().hasSelection());

    QTest::keyClick(view.findBar()->field(), Qt::Key_Escape);
    EXPECT_TRUE(view.findBar()->isHidden());
}

} // namespace
