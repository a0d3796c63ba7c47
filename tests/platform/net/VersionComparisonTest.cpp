/*
 * Two tables drive VersionComparison::compare. The first holds pairs in a known order and compares
 * them in both directions, so swapping the arguments has to flip the sign. The second holds
 * different spellings of one version, which have to give 0 both ways. Each row becomes a test
 * named from its first field.
 */
#include "platform/net/VersionComparison.h"

#include "support/TestCaseName.h"

#include <gtest/gtest.h>

namespace {

struct Order {
    const char* name;
    const char* older;
    const char* newer;
};

class VersionOrder : public ::testing::TestWithParam<Order>
{
};

TEST_P(VersionOrder, TheNewerIsNewerBothWays)
{
    const Order& order = GetParam();
    EXPECT_LT(VersionComparison::compare(order.older, order.newer), 0);
    EXPECT_GT(VersionComparison::compare(order.newer, order.older), 0);
}


// Digit runs compare as numbers: "1.9" against "1.10" is 9 against 10, where text order would put
// "1.10" first. A word ranks below the end of the version and below a number, hence "2.0b1" before
// "2.0" and "2.0.beta" before "2.0.1". The digit runs in the last row do not fit a signed 64-bit
// integer.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionOrder,
    ::testing::Values(Order{"patch", "0.1.0", "0.1.1"}, Order{"numbers not text", "1.9", "1.10"},
                      Order{"major over minor", "1.99.99", "2.0"}, Order{"longer digit run", "2.9", "2.100"},
                      Order{"leading zeros", "1.02", "1.3"}, Order{"extra number", "1.0", "1.0.1"},
                      Order{"beta before release", "2.0b1", "2.0"}, Order{"beta after previous", "1.9", "2.0b1"},
                      Order{"beta numbers", "2.0b2", "2.0b10"}, Order{"alpha before beta", "2.0alpha", "2.0beta"},
                      Order{"dash pre-release", "2.0-rc1", "2.0"}, Order{"number over word", "2.0.beta", "2.0.1"},
                      Order{"huge numbers", "1.99999999999999999998", "1.99999999999999999999"}),
    [](const auto& info) { return testCaseName(info.param.name); });

struct Same {
    const char* name;
    const char* a;
    const char* b;
};

class VersionEquality : public ::testing::TestWithParam<Same>
{
};

TEST_P(VersionEquality, AreEqual)
{
    EXPECT_EQ(VersionComparison::compare(GetParam().a, GetParam().b), 0);
    EXPECT_EQ(VersionComparison::compare(GetParam().b, GetParam().a), 0);
}

// A missing trailing number counts as zero, '-' and '.' separate alike, and letter case is
// ignored.
INSTANTIATE_TEST_SUITE_P(Versions, VersionEquality,
                         ::testing::Values(Same{"identical", "0.1.0", "0.1.0"}, Same{"trailing zero", "1.0", "1.0.0"},
                                           Same{"leading zero", "1.05", "1.5"}, Same{"separators", "1.0-beta", "1.0.beta"},
                                           Same{"letter case", "2.0RC1", "2.0rc1"}, Same{"both empty", "", ""}),
                         [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
