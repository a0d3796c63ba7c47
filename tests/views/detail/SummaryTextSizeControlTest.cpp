/*
 * Tests the buttons that change the summary's text size: a panel with a smaller, a percent and a
 * bigger button, and the toolbar control that shows such a panel in a popover. Panel and tests
 * share the fixture's settings object, so a click is checked by reading the scale back, and a
 * written scale by the panel's label and enabled buttons. The parameterized suite runs ordinary,
 * out-of-range and non-finite stored values through the same panel. The last test takes the whole
 * path through a DetailView, from the control's click to the scale of the summary text.
 */
#include "views/detail/DetailViewTestFixture.h"

#include "support/TestCaseName.h"
#include "views/detail/DetailView.h"
#include "views/detail/ItemDetailView.h"
#include "views/detail/SummaryTabView.h"
#include "views/detail/SummaryTextSizeControl.h"
#include "views/detail/SummaryTextSizePanel.h"
#include "views/summary/SummaryTextView.h"
#include "views/summary/SummaryView.h"
#include "views/widgets/PopoverPresenter.h"

#include <QPointer>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace {

class SummaryTextSizeControlTest : public DetailViewTestFixture
{
protected:
    void TearDown() override
    {
        // The panel was built on the fixture's settings, so it goes before the base class takes
        // down its own state.
        panel.reset();
        DetailViewTestFixture::TearDown();
    }
    SummaryTextSizePanel& makePanel()
    {
        // A second call in one test destroys the earlier panel, and a reference returned for it
        // must not be used any more.
        panel = std::make_unique<SummaryTextSizePanel>(settings);
        panel->show();
        return *panel;
    }
    // Writes straight to the store under the key instead of calling
    // settings.setSummaryTextScale(), so a test can plant a raw value such as zero, a negative
    // number or NaN.
    static void storeScale(const QVariant& value)
    {
        SettingsStore::shared().setValue(AppSettings::Keys::summaryTextScale, value);
    }

    std::unique_ptr<SummaryTextSizePanel> panel;
};

TEST_F(SummaryTextSizeControlTest, StepsUpAndResetsToActualSize)
{
    SummaryTextSizePanel& p = makePanel();
    EXPECT_EQ(p.percentButton()->text(), "100%");
    EXPECT_EQ(p.smallerButton()->toolTip(), "Make text smaller");
    EXPECT_EQ(p.percentButton()->toolTip(), "Reset to actual size");
    EXPECT_EQ(p.biggerButton()->toolTip(), "Make text bigger");
    // Each click goes on from the value the click before it stored: 1.0 to 1.15, to 1.3, to 1.5.
    for (double expected : {1.15, 1.3, 1.5}) {
        p.biggerButton()->click();
        EXPECT_DOUBLE_EQ(settings.summaryTextScale(), expected);
    }
    EXPECT_EQ(p.percentButton()->text(), "150%");
    saveScreenshot(p, "SummaryTextSizePanel-150");
    // One click goes back all three steps.
    p.percentButton()->click();
    EXPECT_DOUBLE_EQ(settings.summaryTextScale(), 1.0);
    EXPECT_EQ(p.percentButton()->text(), "100%");
}

// The panel is already there when the scale changes, so the change itself has to refresh the label
// and the buttons. 2.0 and 0.85 are the two ends of the range of steps, and at each end only the
// button leading back stays enabled.
TEST_F(SummaryTextSizeControlTest, FollowsAScaleWrittenElsewhere)
{
    SummaryTextSizePanel& p = makePanel();
    settings.setSummaryTextScale(2.0); // as the View menu writes it
    EXPECT_EQ(p.percentButton()->text(), "200%");
    EXPECT_FALSE(p.biggerButton()->isEnabled());
    EXPECT_TRUE(p.smallerButton()->isEnabled());
    settings.setSummaryTextScale(0.85);
    EXPECT_EQ(p.percentButton()->text(), "85%");
    EXPECT_TRUE(p.biggerButton()->isEnabled());
    EXPECT_FALSE(p.smallerButton()->isEnabled());
}

struct ScaleCase {
    const char* name;
    QVariant stored; ///< invalid: the key is absent
    const char* percent;
    bool smallerEnabled;
    bool biggerEnabled;
    // Read only when smallerEnabled is true; the cases with that button off put 0 here.
    // afterBigger goes with biggerEnabled in the same way.
    double afterSmaller;
    double afterBigger;
};

class SummaryTextSizeStepTest : public SummaryTextSizeControlTest, public ::testing::WithParamInterface<ScaleCase>
{
};

TEST_P(SummaryTextSizeStepTest, ShowsAndStepsTheStoredScale)
{
    const ScaleCase& c = GetParam();
    // The absent case must leave the key unwritten; storing the invalid QVariant would test
    // something else.
    if (c.stored.isValid())
        storeScale(c.stored);
    SummaryTextSizePanel& p = makePanel();
    EXPECT_EQ(p.percentButton()->text(), c.percent);
    EXPECT_EQ(p.smallerButton()->isEnabled(), c.smallerEnabled);
    EXPECT_EQ(p.biggerButton()->isEnabled(), c.biggerEnabled);

    if (c.smallerEnabled) {
        p.smallerButton()->click();
        EXPECT_DOUBLE_EQ(settings.summaryTextScale(), c.afterSmaller);
    }
    // The smaller click has changed the scale, so the starting value is put back. In the 1.15 case
    // that click leaves 1.0, and a bigger click from there would give 1.15 instead of the expected
    // 1.3.
    storeScale(c.stored.isValid() ? c.stored : QVariant(AppSettings::defaultTextScale));
    if (c.biggerEnabled) {
        p.biggerButton()->click();
        EXPECT_DOUBLE_EQ(settings.summaryTextScale(), c.afterBigger);
    }
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A finite positive value is shown as stored, but stepping starts from the nearest step: 1.2 is
// nearest to 1.15, so its neighbours are 1.0 and 1.3, and 2.5 counts as 2.0, so smaller gives
// 1.75. Zero, negative, NaN and infinite values behave like 1.0. For 1e300 the label stops at
// 1000000%.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryTextSizeStepTest,
    ::testing::Values(ScaleCase{"Absent", QVariant(), "100%", true, true, 0.85, 1.15},
                      ScaleCase{"OneFifteen", 1.15, "115%", true, true, 1.0, 1.3},
                      ScaleCase{"Largest", 2.0, "200%", true, false, 1.75, 0},
                      ScaleCase{"Smallest", 0.85, "85%", false, true, 0, 1.0},
                      ScaleCase{"BeyondTheLargest", 2.5, "250%", true, false, 1.75, 0},
                      ScaleCase{"BelowTheSmallest", 0.5, "50%", false, true, 0, 1.0},
                      ScaleCase{"BetweenSteps", 1.2, "120%", true, true, 1.0, 1.3},
                      ScaleCase{"Zero", 0.0, "100%", true, true, 0.85, 1.15},
                      ScaleCase{"Negative", -1.5, "100%", true, true, 0.85, 1.15},
                      ScaleCase{"NotANumber", nan, "100%", true, true, 0.85, 1.15},
                      ScaleCase{"Infinite", inf, "100%", true, true, 0.85, 1.15},
                      // Every step is equally near 1e300, so the nearest is the first.
                      ScaleCase{"Huge", 1e300, "1000000%", true, false, 0.85, 0}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(SummaryTextSizeControlTest, TheToolbarControlOpensThePopoverAndTheSummaryFollows)
{
    DetailView detail(*library, *player);
    // The detail view gets a function that makes the control, not a finished widget, and the
    // control is created under the parent passed in.
    detail.setAccessories({{}, [this](QWidget* parent) { return new SummaryTextSizeControl(settings, parent); }});
    detail.resize(760, 560);
    detail.show();
    const auto item = add(youtubeItem(), VideoItem::Stage::ready());
    item->setSummaryText("# Rivers\nA summary of the talk.");
    ItemDetailView* view = detail.itemView();
    ASSERT_NE(view, nullptr);
    // A QPointer turns null when its object is destroyed, so the last check can see the deletion
    // without touching a dead widget.
    QPointer<SummaryTextSizeControl> control = qobject_cast<SummaryTextSizeControl*>(view->textSizeControl());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->text(), "Text Size");
    EXPECT_EQ(control->toolTip(), "Summary text size");

    control->click();
    ASSERT_TRUE(control->popoverPresenter()->isPresented());
    auto* shown = qobject_cast<SummaryTextSizePanel*>(control->popoverPresenter()->popover()->content());
    ASSERT_NE(shown, nullptr);
    saveScreenshot(*control->popoverPresenter()->popover(), "SummaryTextSizeControl-popover");
    // The scale was still 1.0, so one step up is the 1.15 expected from the summary below.
    shown->biggerButton()->click();
    EXPECT_TRUE(control->popoverPresenter()->isPresented()) << "its buttons leave it open";
    ASSERT_NE(view->summaryTab(), nullptr);
    auto* summary = view->summaryTab()->findChild<SummaryTextView*>();
    ASSERT_NE(summary, nullptr);
    EXPECT_DOUBLE_EQ(summary->scale(), 1.15) << "the summary follows at once";
    saveScreenshot(detail, "SummaryTextSizeControl-summary-at-115");

    // Changing tabs has to destroy the control, not just hide it, by the time the click returns.
    view->transcriptTabButton()->click();
    EXPECT_EQ(view->textSizeControl(), nullptr);
    EXPECT_FALSE(control) << "leaving the Summary tab removes the control";
}

} // namespace
