/*
 * Compares byte counts written as text with a table of expected strings, under a US English
 * default locale so that the decimal mark does not depend on the machine.
 */
#include "library/text/ByteCountText.h"

#include "support/DefaultLocale.h"
#include "support/TestCaseName.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

struct ByteCase {
    const char* name;
    qint64 bytes;
    const char* text;
};

class ByteCountTextTest : public ::testing::TestWithParam<ByteCase>
{
    const DefaultLocale m_locale{QLocale(QLocale::English, QLocale::UnitedStates)};
};

TEST_P(ByteCountTextTest, WritesTheCountInDecimalUnits)
{
    EXPECT_EQ(ByteCountText::text(GetParam().bytes).toStdString(), GetParam().text);
}

// Units step by 1000, not 1024: 999 stays in bytes, 1000 becomes "1.0 kB", and 2,500,000,000 /
// 10^9 gives "2.5 GB". Only a count of 1 takes the singular.
INSTANTIATE_TEST_SUITE_P(Counts, ByteCountTextTest,
                         ::testing::Values(ByteCase{"none", 0, "0 bytes"}, ByteCase{"one", 1, "1 byte"},
                                           ByteCase{"two", 2, "2 bytes"}, ByteCase{"justBelowAKilobyte", 999, "999 bytes"},
                                           ByteCase{"aKilobyte", 1000, "1.0 kB"},
                                           ByteCase{"aModel", 2'500'000'000, "2.5 GB"}),
                         [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
