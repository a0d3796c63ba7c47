/*
 * Pins down how durations and dates turn into text: clock form, fixed timestamps, compact
 * durations, relative dates and language names. Durations are checked against tables that include
 * negative, NaN, infinite and huge values, and must keep a decimal point in any default locale.
 * Dates do follow the default locale, so those tests install one before formatting. Language names
 * take their locale as an argument instead.
 */
#include "library/text/LocaleText.h"
#include "library/text/TimeFormatting.h"

#include "support/DefaultLocale.h"
#include "support/TestCaseName.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Case {
    double seconds;
    const char* expected;
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(TimeFormattingTest, ClockForm)
{
    // Fractions are cut, not rounded: 59.999 stays "0:59". Hours appear from 3600 s on and do not
    // wrap into days, so 360000 s is "100:00:00". 3725.2 s is 1 h, 2 min and 5 s. Negative input
    // counts as zero.
    const Case cases[] = {
        {0, "0:00"},          {59.999, "0:59"},     {3599.9, "59:59"},       {3600, "1:00:00"},
        {3725.2, "1:02:05"},  {-5, "0:00"},         {360000, "100:00:00"},   {61, "1:01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeFormatting::clock(c.seconds), QString(c.expected)) << c.seconds;
}

TEST(TimeFormattingTest, FixedTimestampForm)
{
    // Hours are present even when zero and padded to two digits, but may grow wider: 443000 = 123
    // × 3600 + 200, and 200 s is 3 min 20 s, hence "123:03:20".
    const Case cases[] = {
        {5.7, "00:00:05"}, {3725, "01:02:05"}, {-1, "00:00:00"}, {443000, "123:03:20"}, {0, "00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeFormatting::timestamp(c.seconds), QString(c.expected)) << c.seconds;
}

TEST(TimeFormattingTest, CompactDuration)
{
    // The unit is chosen from the seconds before rounding, so 3599 s gives "60 m" and not "1.0 h".
    // Minutes round (89 / 60 = 1.48 to 1, 90 / 60 = 1.5 to 2), yet anything under 60 s is "0 m".
    // Below 36000 s hours keep one decimal, so 35999 s is "10.0 h"; from there on they are whole,
    // and 37800 / 3600 = 10.5 becomes "11 h".
    const Case cases[] = {
        {59.9, "0 m"},   {60, "1 m"},       {89, "1 m"},       {90, "2 m"},     {3599, "60 m"},
        {3600, "1.0 h"}, {9000, "2.5 h"},   {35999, "10.0 h"}, {36000, "10 h"}, {37800, "11 h"},
        {nan, "0 m"},    {-100, "0 m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeFormatting::compactDuration(c.seconds), QString(c.expected)) << c.seconds;
}

TEST(TimeFormattingTest, CompactDurationOfHoursPastAnyIntegerIsTheirDigits)
{
    // 3.6e22 / 3600 = 1e19 is past the signed 64-bit limit of about 9.22e18, and 1e23 / 3600 is
    // past the unsigned one too. Rows with nullptr have texts too long to write out, so the loop
    // computes them.
    const Case cases[] = {
        {1e23, "27777777777777774592 h"},
        {3.6e22, "10000000000000000000 h"},
        {1e300, nullptr},
        {std::numeric_limits<double>::max(), nullptr},
    };
    for (const Case& c : cases) {
        // chopped(2) takes " h" off the written text, so both kinds of row leave bare digits for
        // the checks below.
        const QString digits = c.expected ? QString(c.expected).chopped(2)
                                          : QString::number(std::round(c.seconds / 3600), 'f', 0);
        EXPECT_EQ(TimeFormatting::compactDuration(c.seconds), digits + " h") << c.seconds;
        // The largest signed 64-bit integer has 19 digits, so a longer text shows that the row
        // really lies beyond it.
        EXPECT_GT(digits.size(), 19) << c.seconds;
        // A leading digit other than zero rules out a sign, padding and words such as "inf".
        EXPECT_TRUE(digits.front().isDigit() && digits.front() != '0') << c.seconds;
    }
}

TEST(TimeFormattingTest, ValuesOutsideTheRangeGiveSomeTextWithoutStopping)
{
    // Converting a double to an integer type that cannot hold it is undefined in C++, and 9.3e18
    // lies just above the signed 64-bit limit. Most of these values have no agreed text, so the
    // loop asks only for a non-empty one.
    for (double value : {nan, infinity, -infinity, 1e300, 9.3e18}) {
        EXPECT_FALSE(TimeFormatting::clock(value).isEmpty());
        EXPECT_FALSE(TimeFormatting::timestamp(value).isEmpty());
        EXPECT_FALSE(TimeFormatting::compactDuration(value).isEmpty());
    }
    EXPECT_EQ(TimeFormatting::clock(nan), "0:00");
    EXPECT_EQ(TimeFormatting::clock(-infinity), "0:00");
}

TEST(TimeFormattingTest, DecimalCommaLocaleKeepsThePoint)
{
    // A default-constructed QLocale holds the current default, which the last line puts back. The
    // checks between are EXPECTs, which do not leave the test early, so that line is reached.
    const QLocale previous;
    // German writes 2,5 for this number; a formatter that used the default locale would fail the
    // first check.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TimeFormatting::compactDuration(9000), "2.5 h");
    EXPECT_EQ(TimeFormatting::clock(3725.2), "1:02:05");
    QLocale::setDefault(previous);
}

TEST(TimeFormattingTest, RelativeDateShowsATimeForTodayAndMonthDayOtherwise)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime earlierToday(now.date(), QTime(0, 0, 1));
    EXPECT_EQ(TimeFormatting::relativeDate(earlierToday), QLocale().toString(earlierToday.time(), QLocale::ShortFormat));

    // A date in last year can never be today, and the expected "Mar 5" shows that the year is left
    // out.
    const QDateTime yearAgo(QDate(now.date().year() - 1, 3, 5), QTime(12, 0));
    EXPECT_EQ(TimeFormatting::relativeDate(yearAgo), "Mar 5");
    const QDateTime yesterday = now.addDays(-1);
    const QString text = TimeFormatting::relativeDate(yesterday);
    // Yesterday's month varies with the day of the run, so only the day number is looked for; the
    // missing colon shows that no time was written.
    EXPECT_TRUE(text.contains(QString::number(yesterday.date().day())));
    EXPECT_FALSE(text.contains(':'));
    QLocale::setDefault(previous);
}

// What ICU 72 (Debian 12) writes for the skeleton "MMMd".
struct MonthDayCase {
    const char* name;
    QLocale locale;
    const char* expected;
};

class RelativeDateInLocale : public ::testing::TestWithParam<MonthDayCase>
{
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() already works
    // in a member initialiser, and the locale is in place before the test body runs.
    const DefaultLocale m_locale{GetParam().locale};
};

TEST_P(RelativeDateInLocale, WritesMonthAndDayAsTheLocaleDoes)
{
    const QDateTime yearAgo(QDate(QDate::currentDate().year() - 1, 3, 5), QTime(12, 0));
    EXPECT_EQ(TimeFormatting::relativeDate(yearAgo).toStdString(), GetParam().expected);
    // Last year's date and a fixed one in 2024 must give the same text, which ties relativeDate to
    // monthAndDay in each locale.
    EXPECT_EQ(LocaleText::monthAndDay(QDate(2024, 3, 5)).toStdString(), GetParam().expected);
}

TEST_P(RelativeDateInLocale, TodayShowsHoursAndMinutesOnly)
{
    // At 00:00:41 neither the hour nor the minute can contain 41, so finding it would mean that
    // seconds were written. The hour reads 00 on a 24-hour clock and 12 on a 12-hour one.
    const QDateTime today(QDate::currentDate(), QTime(0, 0, 41));
    const QString text = TimeFormatting::relativeDate(today);
    EXPECT_FALSE(text.contains("41")) << text.toStdString();
    EXPECT_TRUE(text.contains("00") || text.contains("12")) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, RelativeDateInLocale,
                         ::testing::Values(MonthDayCase{"en_US", QLocale(QLocale::English, QLocale::UnitedStates), "Mar 5"},
                                           MonthDayCase{"de_DE", QLocale(QLocale::German, QLocale::Germany), "5. M\u00e4rz"},
                                           MonthDayCase{"ja_JP", QLocale(QLocale::Japanese, QLocale::Japan), "3\u67085\u65e5"},
                                           MonthDayCase{"C", QLocale::c(), "Mar 5"}),
                         [](const auto& info) { return testCaseName(info.param.name); });

TEST(TimeFormattingTest, TheCLocaleShowsTodaysTimeWithoutSeconds)
{
    const DefaultLocale c(QLocale::c());
    EXPECT_EQ(TimeFormatting::relativeDate(QDateTime(QDate::currentDate(), QTime(20, 30, 41))), "20:30");
}

struct LanguageCase {
    const char* name;
    QLocale locale;
    const char* code;
    // No value means that the code has no name: "zz" must not come back as the text itself.
    std::optional<QString> expected;
};

class LanguageNameInLocale : public ::testing::TestWithParam<LanguageCase>
{
};

TEST_P(LanguageNameInLocale, NamesTheLanguageAsTheLocaleDoes)
{
    EXPECT_EQ(LocaleText::languageName(GetParam().code, GetParam().locale), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LanguageNameInLocale,
    ::testing::Values(LanguageCase{"germanInEnglish", QLocale(QLocale::English, QLocale::UnitedStates), "de", "German"},
                      LanguageCase{"germanInGerman", QLocale(QLocale::German, QLocale::Germany), "de", "Deutsch"},
                      LanguageCase{"englishInJapanese", QLocale(QLocale::Japanese, QLocale::Japan), "en", "\u82f1\u8a9e"},
                      LanguageCase{"frenchInTheCLocale", QLocale::c(), "fr", "French"},
                      LanguageCase{"unknownCode", QLocale(QLocale::German, QLocale::Germany), "zz", std::nullopt}),
    [](const auto& info) { return testCaseName(info.param.name); });

} // namespace

