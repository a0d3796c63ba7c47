/*
 * Runs two display helpers as plain function calls, without building a widget: shortening the home
 * folder to a tilde, and replacing non-finite doubles. The path table is checked against a fixed
 * home, /home/ana, so the results do not depend on the account running the tests.
 */
#include "views/widgets/DisplayPath.h"
#include "views/widgets/FiniteValue.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct PathCase {
    // Becomes the suffix of the test's name through the lambda below, so it must be unique and
    // free of spaces and punctuation.
    const char* name;
    const char* path;
    const char* shown;
};

class DisplayPathTest : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(DisplayPathTest, OnlyALeadingHomeFolderBecomesATilde)
{
    EXPECT_EQ(DisplayPath::abbreviatingHome(GetParam().path, "/home/ana"), QString(GetParam().shown));
}

// The sibling case guards against a bare prefix comparison: "/home/anabel" starts with
// "/home/ana", but the match ends in the middle of a folder name.
INSTANTIATE_TEST_SUITE_P(Paths, DisplayPathTest,
                         ::testing::Values(PathCase{"insideHome", "/home/ana/Music/Skimwell", "~/Music/Skimwell"},
                                           PathCase{"theHomeFolder", "/home/ana", "~"},
                                           PathCase{"aSiblingWithTheSamePrefix", "/home/anabel/Library", "/home/anabel/Library"},
                                           PathCase{"homeFurtherIn", "/media/usb/home/ana/Library", "/media/usb/home/ana/Library"},
                                           PathCase{"homeAtTheEnd", "/mnt/x/home/ana", "/mnt/x/home/ana"},
                                           PathCase{"notAPath", "(unknown)", "(unknown)"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(DisplayPathEdgeTest, ARootOrEmptyHomeChangesNothing)
{
    EXPECT_EQ(DisplayPath::abbreviatingHome("/srv/library", "/"), "/srv/library");
    EXPECT_EQ(DisplayPath::abbreviatingHome("/srv/library", ""), "/srv/library");
    // A slash at the end of the home folder must not swallow the separator: the result is "~/x",
    // not "~x".
    EXPECT_EQ(DisplayPath::abbreviatingHome("/home/ana/x", "/home/ana/"), "~/x");
}

TEST(FiniteValueTest, NonFiniteValuesFallBack)
{
    EXPECT_EQ(finiteOr(std::numeric_limits<double>::quiet_NaN(), 0), 0);
    EXPECT_EQ(finiteOr(-std::numeric_limits<double>::infinity(), 1.0), 1.0);
    EXPECT_EQ(finiteOr(0.5, 0), 0.5);
    EXPECT_FALSE(finiteOrNone(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(finiteOrNone(12.0), 12.0);
}

} // namespace
