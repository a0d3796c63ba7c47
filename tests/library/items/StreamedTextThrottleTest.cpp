/*
 * Checks that a throttle lets the first text through at once and the next one when more than the
 * interval has passed. The clock is handed in as a function, so the tests set the time by hand and
 * don't wait.
 */
#include "library/items/StreamedTextThrottle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

struct ThrottleCase {
    const char* name;
    std::vector<int> arrivalsMs; ///< when each text arrives, from the first
    std::vector<bool> shown;     ///< whether each one is let through
};

class StreamedTextThrottleTest : public ::testing::TestWithParam<ThrottleCase>
{
};

TEST_P(StreamedTextThrottleTest, LetsTextThroughAtMostOncePerInterval)
{
    const ThrottleCase& c = GetParam();
    TimePoint now{};
    // The clock captures now by reference, so assigning to now is what moves the throttle's time.
    StreamedTextThrottle throttle(250ms, [&now] { return now; });
    std::vector<bool> shown;
    for (const int ms : c.arrivalsMs) {
        now = TimePoint{} + std::chrono::milliseconds(ms);
        shown.push_back(throttle.admit());
    }
    EXPECT_EQ(shown, c.shown);
}

// The interval runs from the last text let through. In the last case 200 is dropped, 260 passes,
// 400 comes just 140 ms later and is dropped, and 520 passes at 260 ms.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, StreamedTextThrottleTest,
    ::testing::Values(
        ThrottleCase{"TheFirstAtOnce", {0}, {true}},
        ThrottleCase{"EveryTenthOfASecond", {0, 100, 200, 300, 400, 500, 600}, {true, false, false, true, false, false, true}},
        ThrottleCase{"ExactlyTheIntervalIsTooSoon", {0, 250, 251}, {true, false, true}},
        ThrottleCase{"DroppedTextsDoNotCount", {0, 200, 260, 400, 520}, {true, false, true, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamedTextThrottleResetTest, AfterAResetTheNextTextGoesAtOnce)
{
    TimePoint now{};
    StreamedTextThrottle throttle(250ms, [&now] { return now; });
    EXPECT_TRUE(throttle.admit());
    now += 10ms;
    EXPECT_FALSE(throttle.admit());
    throttle.reset();
    EXPECT_TRUE(throttle.admit());
    now += 10ms;
    EXPECT_FALSE(throttle.admit());
}

} // namespace
