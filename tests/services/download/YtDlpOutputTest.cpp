/*
 * Checks how text printed by yt-dlp is turned into values, using literal strings, with no process,
 * server or settings. The functions under test cover a run from its progress lines and metadata to
 * the detail of a failure and the outcome of an update. The parsers answer with an absent value
 * for text they cannot use, while the failure and update functions always have words to give. The
 * tests share no state and can run in any order.
 */
#include "services/download/YtDlpOutput.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using YtDlpOutput::Metadata;

// The percent is divided by 100, so 45.3% becomes 0.453. A line needs both the [download] tag and
// a number with a percent sign: "45.3%" alone lacks the tag, and "45 of 100" lacks the sign.
TEST(YtDlpOutputProgress, ReadsThePercentOfDownloadLines)
{
    const QList<QPair<QString, std::optional<double>>> cases{
        {"[download]  45.3% of ~3.21MiB at  1.20MiB/s ETA 00:02", 0.453},
        {"[download] 100% of 3.21MiB in 00:00:02", 1.0},
        {"[download]   0.0% of 3.21MiB", 0.0},
        {"[download] Destination: /tmp/Media/My talk [abc].m4a", std::nullopt},
        {"[download]  45 of 100", std::nullopt},
        {"[info] abc: Downloading 1 format(s): 140", std::nullopt},
        {"45.3%", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        const std::optional<double> fraction = YtDlpOutput::progressFraction(line);
        // An assertion and not an expectation, because the comparison below reads the optional and
        // needs it to hold a value.
        ASSERT_EQ(fraction.has_value(), expected.has_value()) << line.toStdString();
        if (expected) {
            EXPECT_DOUBLE_EQ(*fraction, *expected) << line.toStdString();
        }
    }
}

// The status line in front is skipped for its leading bracket; the next four lines are title,
// duration, thumbnail and id, in that order. The path after them is not part of the result, and
// brackets inside a line do not matter.
TEST(YtDlpOutputMetadata, ReadsTheFourPrintedValuesAfterStatusLines)
{
    const QStringList lines{"[youtube] abc: Downloading webpage", "My talk", "213.0",
                            "https://i.ytimg.com/vi/abc123/maxresdefault.jpg", "abc123",
                            "/tmp/Media/My talk [abc123].m4a"};
    const Metadata metadata = YtDlpOutput::parseMetadata(lines);
    EXPECT_EQ(metadata.title, "My talk");
    EXPECT_EQ(metadata.durationSeconds, 213.0);
    EXPECT_EQ(metadata.thumbnailURL, QUrl("https://i.ytimg.com/vi/abc123/maxresdefault.jpg"));
    EXPECT_EQ(metadata.id, "abc123");
}

// Each value is judged alone, so an unusable duration or thumbnail leaves the title and the id in
// place.
TEST(YtDlpOutputMetadata, TreatsNotAvailableAndUnusableValuesAsAbsent)
{
    EXPECT_EQ(YtDlpOutput::parseMetadata({"NA", "NA", "NA", "NA", "/tmp/x.m4a"}), Metadata{});

    const Metadata odd = YtDlpOutput::parseMetadata({"Title", " 213", "ftp://host/x.jpg", "id"});
    EXPECT_EQ(odd.title, "Title");
    EXPECT_EQ(odd.durationSeconds, std::nullopt); // a blank around the number
    EXPECT_EQ(odd.thumbnailURL, std::nullopt);    // not http
    EXPECT_EQ(odd.id, "id");

    // "12abc" starts with digits but is not a number as a whole. The address has the right scheme
    // but does not parse as a URL.
    EXPECT_EQ(YtDlpOutput::parseMetadata({"T", "12abc", "http://[bad", "i"}).durationSeconds, std::nullopt);
    EXPECT_EQ(YtDlpOutput::parseMetadata({"T", "12abc", "http://[bad", "i"}).thumbnailURL, std::nullopt);
    // The duration is read as a floating-point number, so the exponent form counts: 1e3 is 1000
    // seconds.
    EXPECT_EQ(YtDlpOutput::parseMetadata({"T", "1e3", "http://h/x.jpg", "i"}).durationSeconds, 1000.0);
}

// Two bracketed lines and an empty one drop out, which leaves three values for four places.
// Nothing is then filled in, not even the title, because the place of a missing value cannot be
// known.
TEST(YtDlpOutputMetadata, NeedsFourValuesBesidesEmptyAndBracketedLines)
{
    EXPECT_EQ(YtDlpOutput::parseMetadata({"[info] x", "", "Title", "12", "[download] 5%", "http://h/t.jpg"}),
              Metadata{});
}

// Empty lines are dropped before the last three are taken, so the gap after "two" uses up no
// place. When no line is left, the exit code speaks instead.
TEST(YtDlpOutputFailure, KeepsTheLastThreeErrorLinesOrTheExitCode)
{
    EXPECT_EQ(YtDlpOutput::failureDetail("one\ntwo\n\nthree\nfour\nfive\n", 1), "three\nfour\nfive");
    EXPECT_EQ(YtDlpOutput::failureDetail("only\n", 1), "only");
    EXPECT_EQ(YtDlpOutput::failureDetail("", 1), "exit code 1");
    EXPECT_EQ(YtDlpOutput::failureDetail("\n\n", 15), "exit code 15");
}

// Two mentions carry 2025.02.01.123456, first nightly and then master, and the later one wins. The
// version must match to its end, so the shorter 2025.02.01 finds nothing, and a name that is no
// known channel, such as beta, is passed over.
TEST(YtDlpOutputChannel, TakesTheLastMentionOfTheInstalledVersion)
{
    const QString printed = "Current version: stable@2025.01.15 from yt-dlp/yt-dlp\n"
                            "Updated yt-dlp to nightly@2025.02.01.123456 from yt-dlp/yt-dlp-nightly-builds\n"
                            "\nmaster@2025.02.01.123456";
    EXPECT_EQ(YtDlpOutput::mentionedChannel(printed, "2025.02.01.123456"), YtDlpChannel::master);
    EXPECT_EQ(YtDlpOutput::mentionedChannel(printed, "2025.01.15"), YtDlpChannel::stable);
    EXPECT_EQ(YtDlpOutput::mentionedChannel(printed, "2025.02.01"), std::nullopt); // not the whole version
    EXPECT_EQ(YtDlpOutput::mentionedChannel(printed, ""), std::nullopt);
    EXPECT_EQ(YtDlpOutput::mentionedChannel("beta@2025.01.15", "2025.01.15"), std::nullopt);
}

// One finished update with its exit status and both output streams. The name only labels a failed
// comparison.
struct OutcomeCase {
    const char* name;
    int status;
    QString standardOutput;
    QString standardError;
    YtDlpUpdateOutcome expected;
};

// The exit status decides which stream is read. On failure it is the error output: the last line
// marked ERROR, else the last line with text, else a sentence with the status; "ignored" on
// standard output is not used. On success it is the last output line with text, or a fixed
// sentence when there is none. Blanks around the chosen text are trimmed.
TEST(YtDlpOutputUpdate, FormsTheSettingsLine)
{
    const QList<OutcomeCase> cases{
        {"ErrorLineWithoutPrefix", 1, "", "WARNING: something\nERROR: Unable to write to file\n",
         {"Unable to write to file", true}},
        {"LastErrorLineWins", 1, "", "ERROR: first\nERROR:   second  \nwarning after\n", {"second", true}},
        {"LastLineWithoutErrorLines", 2, "", "  first\t\n\tsecond line \n", {"second line", true}},
        {"NoErrorOutput", 1, "ignored\n", "", {"yt-dlp exited with status 1.", true}},
        {"UpToDate", 0, "", "", {"yt-dlp is up to date.", false}},
        {"LastOutputLine", 0, "Current version: stable@2025.01.15\n  yt-dlp is up to date (stable@2025.01.15)  \n\n", "",
         {"yt-dlp is up to date (stable@2025.01.15)", false}},
    };
    for (const OutcomeCase& outcome : cases) {
        EXPECT_EQ(YtDlpOutput::updateOutcome(outcome.status, outcome.standardOutput, outcome.standardError),
                  outcome.expected)
            << outcome.name;
    }
}

} // namespace
