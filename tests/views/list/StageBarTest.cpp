/*
 * Tests the three-segment progress bar of a list row and the pulse of its fill. Segment kinds and
 * fill rectangles are computed from a stage and a rectangle alone, so those tests need no widget;
 * painting happens only in the screenshot test, through a small widget that draws one bar per
 * stage. StagePulse does keep state: it pulses while it is wanted and reduced motion is off, and
 * otherwise reports an opacity of 1. Its opacity changes with time, so the test has to run the
 * event loop to see it move.
 */
#include "support/Screenshot.h"
#include "views/list/StageBar.h"
#include "views/list/StagePulse.h"
#include "views/widgets/ViewPalette.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Kind = StageBar::SegmentKind;
using Stage = VideoItemStage;

struct SegmentCase {
    const char* name;
    Stage stage;
    // In the order of the work: download, transcribe, summarize.
    std::array<Kind, 3> kinds;
};

class StageBarSegmentsTest : public ::testing::TestWithParam<SegmentCase>
{
};

TEST_P(StageBarSegmentsTest, SegmentsFollowTheStage)
{
    const SegmentCase& c = GetParam();
    const StageBar::Segments segments = StageBar::segments(c.stage);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(segments[i].kind, c.kinds[i]) << c.name << " segment " << i;
}

// Segments before the current step are done, the current one is active or failed, and later ones
// are pending. A missing file shows the same three done segments as a ready item.
INSTANTIATE_TEST_SUITE_P(
    Stages, StageBarSegmentsTest,
    ::testing::Values(SegmentCase{"downloading", Stage::downloading(0.3), {Kind::active, Kind::pending, Kind::pending}},
                      SegmentCase{"transcribing", Stage::transcribing(0.3), {Kind::done, Kind::active, Kind::pending}},
                      SegmentCase{"summarizing", Stage::summarizing(), {Kind::done, Kind::done, Kind::active}},
                      SegmentCase{"failedDownload", Stage::failed(ProcessingStep::download, "x"), {Kind::failed, Kind::pending, Kind::pending}},
                      SegmentCase{"failedTranscribe", Stage::failed(ProcessingStep::transcribe, "x"), {Kind::done, Kind::failed, Kind::pending}},
                      SegmentCase{"failedSummarize", Stage::failed(ProcessingStep::summarize, "x"), {Kind::done, Kind::done, Kind::failed}},
                      SegmentCase{"ready", Stage::ready(), {Kind::done, Kind::done, Kind::done}},
                      SegmentCase{"fileMissing", Stage::fileMissing(), {Kind::done, Kind::done, Kind::done}}),
    [](const ::testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

// Placed at the origin, so the expected positions below are plain offsets; tests that need a bar
// elsewhere translate it.
const QRectF bar(0, 0, StageBar::width, StageBar::height);

TEST(StageBarTest, TheRunningStepFillsWithItsProgress)
{
    const Stage downloading = Stage::downloading(0.25);
    // Segment 0 ends at 38 and segment 1 begins at 41, which leaves a gap of 3.
    EXPECT_EQ(StageBar::segmentRect(bar, 0).width(), 38);
    EXPECT_EQ(StageBar::segmentRect(bar, 1).left(), 41);
    // A quarter of 38 is 9.5; the fraction is kept, not rounded to a whole pixel.
    EXPECT_DOUBLE_EQ(StageBar::fillRect(bar, downloading, 0).width(), 9.5);
    EXPECT_TRUE(StageBar::fillRect(bar, downloading, 1).isEmpty());
    EXPECT_EQ(StageBar::fillRect(bar, Stage::summarizing(), 2), StageBar::segmentRect(bar, 2))
        << "no progress: the whole segment";
    const QRectF placed = bar.translated(30, 12);
    EXPECT_EQ(StageBar::fillRect(placed, downloading, 0), StageBar::fillRect(bar, downloading, 0).translated(30, 12))
        << "a bar inside a row fills from its own left";
}

TEST(StageBarTest, AProgressThatIsNotANumberFillsNothing)
{
    // Infinity is treated like NaN and gives no fill, rather than being cut down to a full
    // segment.
    for (const double progress : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(StageBar::fillRect(bar, Stage::transcribing(progress), 1).width(), 0) << progress;
}

TEST(StagePulseTest, PulsesWhileWantedAndNotWithReducedMotion)
{
    StagePulse pulse;
    // Set explicitly so that the result does not depend on the value a new pulse starts with.
    pulse.setReduceMotion(false);
    EXPECT_FALSE(pulse.isPulsing()) << "nothing running on screen yet";
    pulse.setWanted(true);
    EXPECT_TRUE(pulse.isPulsing());
    // Any value below 0.9 proves that the opacity has left 1; waiting for the lowest point would
    // tie the test to timing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulse.opacity() < 0.9; }, 60'000)) << "the fill swings toward 0.55";
    // The small margin allows for floating-point rounding at the bottom of the swing.
    EXPECT_GE(pulse.opacity(), StagePulse::lowestOpacity - 1e-9);

    // Stopping must restore full opacity at once, as no events are processed before the check;
    // otherwise the fill would stay dimmed.
    pulse.setWanted(false);
    EXPECT_FALSE(pulse.isPulsing());
    EXPECT_EQ(pulse.opacity(), 1);
    pulse.setWanted(true);
    EXPECT_TRUE(pulse.isPulsing()) << "retrying starts the pulse again";

    // The pulse is still wanted here, so this shows reduced motion stopping one that is already
    // running.
    pulse.setReduceMotion(true);
    EXPECT_FALSE(pulse.isPulsing());
    EXPECT_EQ(pulse.opacity(), 1);
}

TEST(StagePulseTest, WithReducedMotionTheFillStaysSteady)
{
    StagePulse pulse;
    // The reverse order of the test above: with reduced motion already on, asking for the pulse
    // must not start it.
    pulse.setReduceMotion(true);
    pulse.setWanted(true);
    EXPECT_FALSE(pulse.isPulsing());
    EXPECT_EQ(pulse.opacity(), 1);
}

/// Paints one bar per stage, as the rows do.
class StageBarSheet : public QWidget
{
public:
    explicit StageBarSheet(QList<Stage> stages)
        : m_stages(std::move(stages))
    {
        // Each bar takes 16 pixels of height, with 8 more as a margin; seven stages make 7 * 16 +
        // 8 = 120.
        resize(140, 16 * static_cast<int>(m_stages.size()) + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const StageBar::Colours colours{ViewPalette::quaternary(this), ViewPalette::accent(this)};
        for (qsizetype i = 0; i < m_stages.size(); ++i)
            StageBar::paint(painter, bar.translated(10, 8 + 16 * i), m_stages[i], colours, 1.0);
    }

private:
    QList<Stage> m_stages;
};

TEST(StageBarTest, Screenshot)
{
    StageBarSheet sheet({Stage::downloading(0.25), Stage::transcribing(0.7), Stage::summarizing(),
                         Stage::failed(ProcessingStep::download, "x"), Stage::failed(ProcessingStep::transcribe, "x"),
                         Stage::failed(ProcessingStep::summarize, "x"), Stage::ready()});
    sheet.show();
    // An empty result counts as a failed capture.
    EXPECT_FALSE(saveScreenshot(sheet, "StageBar-every-stage").isEmpty());
}

} // namespace
