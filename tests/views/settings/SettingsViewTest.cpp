// The settings window: its tabs, its width and height, and the panes' appearance.
#include "SettingsTestFixture.h"

#include "support/VideoLibraryTestAccess.h"
#include "views/settings/StorageSettingsView.h"

#include <QTabBar>

namespace {

using SettingsViewTest = SettingsTestFixture;

TEST_F(SettingsViewTest, FirstOpensOnSummarizationWithTheTabsInOrder)
{
    SettingsView& view = shownWindow();

    ASSERT_EQ(view.tabBar().count(), 3);
    EXPECT_EQ(view.tabBar().tabText(0), "Summarization");
    EXPECT_EQ(view.tabBar().tabText(1), "Transcription");
    EXPECT_EQ(view.tabBar().tabText(2), "Storage");
    EXPECT_EQ(view.tabBar().currentIndex(), 0);
    // Compares addresses, so currentPane() must return the very pane object the accessor returns.
    EXPECT_EQ(&view.currentPane(), &view.summarizationPane());
    EXPECT_TRUE(view.summarizationPane().isVisible());
    EXPECT_FALSE(view.transcriptionPane().isVisible());
    EXPECT_EQ(view.width(), 480);
    saveScreenshot(view, "SettingsView-summarization-builtin");
}

TEST_F(SettingsViewTest, TheWindowTakesTheHeightOfThePaneShownAndCutsNothingOff)
{
    SettingsView& view = shownWindow();
    // The window opens on tab 0, so this order makes each step a real tab change, with the pane
    // shown first coming last.
    for (int tab : {1, 2, 0}) {
        view.tabBar().setCurrentIndex(tab);
        QApplication::processEvents();
        QWidget& pane = view.currentPane();
        EXPECT_EQ(view.width(), 480);
        // Every element of the pane lies inside the window.
        const QRect inWindow(pane.mapTo(&view, QPoint(0, 0)), pane.size());
        // QRect::bottom() is the last row inside the rectangle, so both sides name pixel rows and
        // equal values still mean a full fit.
        EXPECT_LE(inWindow.bottom(), view.rect().bottom()) << tab;
        // heightForWidth() is the height the content needs at the present width; one pixel less is
        // tolerated.
        EXPECT_GE(pane.height(), pane.heightForWidth(pane.width()) - 1) << tab;
        if (tab == 2)
            EXPECT_EQ(&pane, &view.storagePane());
    }
    view.tabBar().setCurrentIndex(2);
    QApplication::processEvents();
    saveScreenshot(view, "SettingsView-storage");
    view.tabBar().setCurrentIndex(1);
    QApplication::processEvents();
    saveScreenshot(view, "SettingsView-transcription");
}

TEST_F(SettingsViewTest, TheWindowKeepsOneHeightThatFitsEveryPaneAndProvider)
{
    SettingsView& view = shownWindow();
    const int opened = view.height();
    // The storage pane's figures arrive once it is first shown.
    for (int tab : {2, 0}) {
        view.tabBar().setCurrentIndex(tab);
        QApplication::processEvents();
    }
    EXPECT_LE(view.height() - opened, 40) << "at most a line more than measured when the window was made";
    // Taken only after the storage pane has been shown once, so the growth tolerated above is not
    // held against the states that follow.
    const int height = view.height();
    // Pending events run first, because Qt applies layout changes through the event loop. A steady
    // height alone would not do: a window can keep its height and still squeeze its pane.
    const auto expectSteady = [&](const std::string& state) {
        QApplication::processEvents();
        EXPECT_EQ(view.height(), height) << state;
        QWidget& pane = view.currentPane();
        EXPECT_GE(pane.height(), pane.heightForWidth(pane.width()) - 1) << state << ": nothing is cut off";
    };
    // The summarization tab is in front here, so each provider changes the visible pane. It is
    // checked twice: as the provider leaves it, and with the custom model entry chosen.
    for (SummaryProvider provider : allSummaryProviders) {
        settings.setSummaryProvider(provider);
        expectSteady(rawValue(provider).toStdString());
        chooseData(summarization().modelPicker(), SummarizationSettingsView::customModel);
        expectSteady(rawValue(provider).toStdString() + " with a model ID");
    }
    for (int tab : {1, 2, 0})  {
        view.tabBar().setCurrentIndex(tab);
        expectSteady("tab " + std::to_string(tab));
    }
}

// The window's height is fixed when it is made, from the tallest pane as it
// will show: the storage pane's first showing fills in its rows, and a run
// shows its busy caption, and neither moves the window's edge.
TEST_F(SettingsViewTest, TheHeightMeasuredWhenTheWindowIsMadeHoldsForTheStoragePane)
{
    SettingsView& view = shownWindow();
    const int opened = view.height();
    view.tabBar().setCurrentIndex(2);
    // The rows fill in only when a measurement has ended, so the height is compared after that and
    // not on a pane still without figures.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.storagePane().sizes().isEmpty(); }, 60'000));
    QApplication::processEvents();
    EXPECT_EQ(view.height(), opened) << "the storage pane shown for the first time";

    const auto item = std::make_shared<VideoItem>(
        VideoItem::Source::youtube(QUrl("https://www.youtube.com/watch?v=abc123"), "abc123"), "A talk");
    // An item in a downloading stage is what makes the library count as processing, which brings
    // up the busy caption.
    item->setStage(VideoItem::Stage::downloading(0.1));
    VideoLibraryTestAccess::insertAndSelect(*library, item);
    ASSERT_TRUE(library->isProcessing());
    ASSERT_TRUE(view.storagePane().busyCaption()->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(view.height(), opened) << "with the caption of a running item";
    QWidget& pane = view.currentPane();
    EXPECT_GE(pane.height(), pane.heightForWidth(pane.width()) - 1) << "nothing is cut off";
    saveScreenshot(view, "SettingsView-storage-busy");
    // Ends the run, so the window and the library are not torn down with an item still marked as
    // downloading.
    item->setStage(VideoItem::Stage::ready());
}

TEST_F(SettingsViewTest, PresentingAgainReusesTheOneWindow)
{
    SettingsView& view = shownWindow();
    // Differs from tab 0, on which a new window opens, so finding it again below shows that the
    // state survived closing.
    view.tabBar().setCurrentIndex(1);
    view.close();
    EXPECT_FALSE(view.isVisible());

    view.present();
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.tabBar().currentIndex(), 1);
    EXPECT_TRUE(view.transcriptionPane().isVisible());
}

struct CloseKey {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class SettingsCloseKeys : public SettingsTestFixture, public ::testing::WithParamInterface<CloseKey>
{
};

TEST_P(SettingsCloseKeys, CloseTheWindowFromAField)
{
    SettingsView& view = shownWindow();
    QLineEdit& field = view.summarizationPane().serverURLField();
    // Chosen before the focus is waited for, since a field that is not visible cannot hold it.
    settings.setSummaryProvider(SummaryProvider::local);
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.hasFocus(); }, 60'000));

    // Sent to the field rather than the window: the key has to close the window even when a text
    // field receives it first.
    QTest::keyClick(&field, GetParam().key, GetParam().modifiers);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isVisible(); }, 60'000));
}

// The generator turns the first value into Keys/SettingsCloseKeys.CloseTheWindowFromAField/Escape.
INSTANTIATE_TEST_SUITE_P(Keys, SettingsCloseKeys,
                         ::testing::Values(CloseKey{"Escape", Qt::Key_Escape, Qt::NoModifier},
                                           CloseKey{"CtrlW", Qt::Key_W, Qt::ControlModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
