/*
 * Checks how a stage becomes three coloured segments, how wide the running fill is, and when the
 * fill pulses. The segment table calls a function that needs no widget, while the geometry and
 * pulse tests build a StageBarView and read back its rectangles and opacity. Setting the stage,
 * the reduced-motion flag and the visibility all bear on the pulse, so the pulse tests change one
 * of them at a time and look again after the change.
 */
#include "support/Screenshot.h"
#include "views/list/StageBarView.h"

#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Kind = StageBarView::SegmentKind;
using Stage = VideoItemStage;

// The name also becomes the suffix of the generated test name, so it must be unique and hold just
// letters, digits and underscores.
struct SegmentCase {
    const char* name;
    Stage stage;
    std::array<Kind, 3> kinds;
};

class StageBarSegmentsTest : public ::testing::TestWithParam<SegmentCase>
{
};

TEST_P(StageBarSegmentsTest, SegmentsFollowTheStage)
{
    const SegmentCase& c = GetParam();
    const StageBarView::Segments segments = StageBarView::segments(c.stage);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(segments[i].kind, c.kinds[i]) << c.name << " segment " << i;
}

// A failure marks the step that failed and leaves the later ones pending: a failed transcription
// gives done, failed, pending. A missing file still counts as fully processed, so it expects the
// same three done segments as a ready item.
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

TEST(StageBarViewTest, TheRunningStepFillsWithItsProgress)
{
    StageBarView bar;
    bar.resize(120, StageBarView::barHeight);
    bar.setStage(Stage::downloading(0.25));
    // Two gaps of 3 pixels leave 114 of the 120 for the segments, 38 each, so the second starts at
    // 38 + 3 = 41. A quarter of 38 is the fill of 9.5, which is why the fill is compared as a
    // floating-point width.
    EXPECT_EQ(bar.segmentRect(0).width(), 38);
    EXPECT_EQ(bar.segmentRect(1).left(), 41);
    EXPECT_DOUBLE_EQ(bar.fillRect(0).width(), 9.5);
    EXPECT_TRUE(bar.fillRect(1).isEmpty());

    bar.setStage(Stage::summarizing());
    EXPECT_EQ(bar.fillRect(2), bar.segmentRect(2)) << "no progress: the whole segment";
}

TEST(StageBarViewTest, AProgressThatIsNotANumberFillsNothing)
{
    StageBarView bar;
    bar.resize(120, StageBarView::barHeight);
    // Clamping to the range 0 to 1 would turn infinity into a full segment, and NaN fails every
    // ordered comparison, so both need to end as an empty fill.
    for (const double progress : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        bar.setStage(Stage::transcribing(progress));
        EXPECT_EQ(bar.fillRect(1).width(), 0) << progress;
    }
}

TEST(StageBarViewTest, OnlyARunningBarPulsesAndNotWithReducedMotion)
{
    StageBarView bar;
    bar.setReduceMotion(false);
    bar.resize(120, StageBarView::barHeight);
    bar.setStage(Stage::downloading(0.5));
    EXPECT_FALSE(bar.isPulsing()) << "the pulse starts when the bar is first displayed";
    bar.show();
    EXPECT_TRUE(bar.isPulsing());
    // The wait runs the event loop, which lets the animation advance, and returns as soon as the
    // opacity drops below 0.9. The minute is just an upper bound for slow machines.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.fillOpacity() < 0.9; }, 60'000)) << "the fill swings toward 0.55";
    EXPECT_GE(bar.fillOpacity(), StageBarView::pulseOpacity - 1e-9);

    bar.setStage(Stage::transcribing(0.1));
    EXPECT_TRUE(bar.isPulsing());
    bar.setStage(Stage::failed(ProcessingStep::transcribe, "x"));
    EXPECT_FALSE(bar.isPulsing());
    // Stopping has to put the opacity back to 1, or the bar would stay at whatever faded value the
    // swing had reached.
    EXPECT_EQ(bar.fillOpacity(), 1);
    bar.setStage(Stage::summarizing());
    EXPECT_TRUE(bar.isPulsing()) << "retrying starts the pulse again";

    bar.setReduceMotion(true);
    EXPECT_FALSE(bar.isPulsing());
    EXPECT_EQ(bar.fillOpacity(), 1);
}

TEST(StageBarViewTest, WithReducedMotionTheFillStaysSteady)
{
    StageBarView bar;
    bar.setReduceMotion(true);
    bar.setStage(Stage::summarizing());
    bar.resize(120, StageBarView::barHeight);
    bar.show();
    EXPECT_FALSE(bar.isPulsing());
    EXPECT_EQ(bar.fillOpacity(), 1);
}

TEST(StageBarViewTest, Screenshot)
{
    QWidget sheet;
    auto* layout = new QVBoxLayout(&sheet);
    for (const Stage& stage : {Stage::downloading(0.25), Stage::transcribing(0.7), Stage::summarizing(),
                               Stage::failed(ProcessingStep::download, "x"), Stage::failed(ProcessingStep::transcribe, "x"),
                               Stage::failed(ProcessingStep::summarize, "x"), Stage::ready()}) {
        auto* bar = new StageBarView;
        // A steady fill keeps the picture the same from run to run.
        bar->setReduceMotion(true);
        bar->setStage(stage);
        bar->setFixedWidth(120);
        // The layout hands the bar to the sheet as its child, so the sheet on the stack deletes
        // it.
        layout->addWidget(bar);
    }
    sheet.resize(140, 120);
    sheet.show();
    EXPECT_FALSE(saveScreenshot(sheet, "StageBarView-every-stage").isEmpty());
}

} // namespace
