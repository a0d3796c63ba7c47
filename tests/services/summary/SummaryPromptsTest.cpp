/*
 * Checks the wording of the summary prompts byte by byte, and where a long transcript is cut into
 * parts. Expected texts are put together from data files, the language sentence and literals, then
 * compared with what SummaryPrompts returns. The fixture's settings and the code under test meet
 * in one shared settings store, which is emptied around each test. The split cases build
 * transcripts of known cost and compare the resulting parts as lists of segment indexes.
 */
#include "services/summary/SummaryPrompts.h"

#include "library/settings/AppSettings.h"
#include "platform/desktop/SettingsStore.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

// The exact texts, kept as files so that every byte is visible to a reviewer.
QString dataText(const char* name)
{
    // The directory macro must expand to a string literal, because it is joined to the next
    // literal at compile time.
    QFile file(QStringLiteral(SKIMWELL_TEST_DATA_DIR "/summary/") + QLatin1String(name) + QStringLiteral(".txt"));
    // The marker text makes the comparison fail with the file's name in its output instead of an
    // unexplained empty string.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(QLatin1String(name));
    // Nothing is trimmed, so a line break at the end of a data file is part of the expected text.
    return QString::fromUtf8(file.readAll());
}

// Goes between the "analyst" and "headings" texts with no separator added, so the blanks or line
// breaks around it have to come from those files.
const QString autoLanguage = QStringLiteral(
    "Determine the transcript's language from the majority of its content, not from place names, personal names, "
    "or isolated foreign words mentioned in passing. Write the summary in that language.");

// The settings object is built before SetUp() clears the store, so the tests rely on values being
// read when a prompt is made, not when the object is constructed.
class SummaryPromptsTest : public ::testing::Test
{
protected:
    // The store is shared by the whole process; without clearing it, a language or template set by
    // one test would change the prompts of the next.
    void SetUp() override { SettingsStore::shared().clear(); }
    void TearDown() override { SettingsStore::shared().clear(); }

    AppSettings settings{SettingsStore::shared()};
};

TEST_F(SummaryPromptsTest, TheFixedTextsAreExact)
{
    EXPECT_EQ(SummaryPrompts::defaultPrompt(), dataText("default-prompt"));
    // The sizes also catch the case where the prompt and its data file are changed together, which
    // the comparison above would accept. The byte count is 4 higher than the UTF-16 count because
    // of non-ASCII characters.
    EXPECT_EQ(SummaryPrompts::defaultPrompt().toUtf8().size(), 919);
    EXPECT_EQ(SummaryPrompts::defaultPrompt().size(), 915);
    EXPECT_EQ(SummaryPrompts::transcriptMarker(), dataText("transcript-marker"));
    EXPECT_EQ(SummaryPrompts::transcriptMarker(), "\n\n---\nTRANSCRIPT\n---\n\n");
}

TEST_F(SummaryPromptsTest, TheSystemPromptFollowsTheTranscriptsLanguageByDefault)
{
    const QString expected = dataText("analyst") + autoLanguage + dataText("headings");
    EXPECT_EQ(SummaryPrompts::systemPrompt(settings), expected);
    EXPECT_EQ(dataText("analyst").toUtf8().size(), 240);
    EXPECT_EQ(dataText("headings").toUtf8().size(), 138);

    settings.setSummaryLanguage(std::nullopt); // "Same as transcript"
    EXPECT_EQ(SummaryPrompts::systemPrompt(settings), expected);
}

TEST_F(SummaryPromptsTest, TheSystemPromptNamesTheChosenLanguage)
{
    settings.setSummaryLanguage(QString("Chinese (Simplified)"));
    EXPECT_EQ(SummaryPrompts::systemPrompt(settings),
              dataText("analyst")
                  + "Write the summary in Chinese (Simplified), regardless of the language of the transcript."
                  + dataText("headings"));
    EXPECT_EQ(SummaryPrompts::languageInstruction(settings, "notes"),
              "Write the notes in Chinese (Simplified), regardless of the language of the transcript.");
}

TEST_F(SummaryPromptsTest, TheUserPromptPutsTheTitleIntoTheTemplate)
{
    QString expected = dataText("default-prompt");
    expected.replace("# {title}", "# My {title} talk");
    // A title that itself holds "{title}" is inserted once and not searched again.
    EXPECT_EQ(SummaryPrompts::userPrompt(settings, "My {title} talk"), expected);

    // Leading blanks of a custom template are kept, and every placeholder is filled, not just the
    // first.
    settings.setSummaryPrompt(QString("  About {title}: {title}{title}"));
    EXPECT_EQ(SummaryPrompts::userPrompt(settings, "X"), "  About X: XX");
    settings.setSummaryPrompt(QString("Summarise briefly."));
    EXPECT_EQ(SummaryPrompts::userPrompt(settings, "Secret title"), "Summarise briefly.");
    EXPECT_FALSE(SummaryPrompts::mergePrompt(settings, "Secret title", {"n"}).contains("Secret title"));
    // Written straight to the store, past the setter; a template of nothing but white space has to
    // give the default prompt.
    SettingsStore::shared().setValue(AppSettings::Keys::summaryPrompt, " \n\t"); // stored blank by hand
    EXPECT_EQ(SummaryPrompts::userPrompt(settings, "T"), QString(SummaryPrompts::defaultPrompt()).replace("{title}", "T"));
}

TEST_F(SummaryPromptsTest, TheFullPromptCarriesTheTranscriptAsGiven)
{
    settings.setSummaryPrompt(QString("Summary of {title}."));
    EXPECT_EQ(SummaryPrompts::fullPrompt(settings, "Talk", "0:05 hello\n1:00:00 bye"),
              SummaryPrompts::systemPrompt(settings) + "\n\nSummary of Talk.\n\n---\nTRANSCRIPT\n---\n\n0:05 hello\n1:00:00 bye");
}

TEST_F(SummaryPromptsTest, ThePartPromptCarriesNeitherTitleNorTemplate)
{
    // The template is set only so that its words would show up here if they leaked into a part's
    // prompt.
    settings.setSummaryPrompt(QString("Summary of {title}."));
    const QString notesLanguage = QString(autoLanguage).replace("Write the summary", "Write the notes");
    EXPECT_EQ(SummaryPrompts::partPrompt(settings, 2, 13, "[00:00:01] hi"),
              "Below is part 2 of 13" + dataText("part-instructions") + notesLanguage
                  + "\n\n---\nTRANSCRIPT (PART 2 OF 13)\n---\n\n[00:00:01] hi");
    EXPECT_EQ(dataText("part-instructions").toUtf8().size(), 617);
}

TEST_F(SummaryPromptsTest, TheMergePromptListsTheNotesOfEveryPartInOrder)
{
    settings.setSummaryPrompt(QString("Summary of {title}."));
    const QString head = "Summary of Talk." + dataText("merge-instructions");
    EXPECT_EQ(dataText("merge-instructions").toUtf8().size(), 286);
    // The rule stands between notes and not after the last one, and the numbering starts at 1.
    EXPECT_EQ(SummaryPrompts::mergePrompt(settings, "Talk", {"one", "two", "three"}),
              head
                  + "NOTES FOR PART 1 OF 3:\n\none\n\n---\n\n"
                    "NOTES FOR PART 2 OF 3:\n\ntwo\n\n---\n\n"
                    "NOTES FOR PART 3 OF 3:\n\nthree");
    EXPECT_EQ(SummaryPrompts::mergePrompt(settings, "Talk", {}), head);
}

TEST_F(SummaryPromptsTest, TheTranscriptTextHasOneTimedLinePerSegment)
{
    // Seconds are cut, not rounded (65.9 gives 00:01:05), and a negative start becomes zero.
    // Blanks at the ends go, including no-break and ideographic ones, but line breaks remain.
    const QList<TranscriptSegment> segments{
        {65.9, 70, "  hello  "},
        {3725.2, 3726, "\t\u00A0tabs and no-break spaces\u3000 "},
        {-4, 1, "\nline breaks stay\n"},
    };
    EXPECT_EQ(SummaryPrompts::transcriptText(segments),
              "[00:01:05] hello\n[01:02:05] tabs and no-break spaces\n[00:00:00] \nline breaks stay\n");
    EXPECT_EQ(SummaryPrompts::transcriptText({}), "");
}

TEST_F(SummaryPromptsTest, TokensAreEstimatedFromUtf8Bytes)
{
    EXPECT_EQ(SummaryPrompts::estimatedTokens(""), 0);
    // 6 bytes at 3.5 bytes per token are 1.71, which is rounded down to 1.
    EXPECT_EQ(SummaryPrompts::estimatedTokens("abcdef"), 1);
    EXPECT_EQ(SummaryPrompts::estimatedTokens(QString(35, u'a')), 10);
    EXPECT_EQ(SummaryPrompts::estimatedTokens(QString(7, u'é')), 4); // 14 bytes
}

// --- The split ---

// A segment whose cost (estimated tokens of its text + 8) is exactly `cost`.
TranscriptSegment segmentCosting(int cost, double start, double end)
{
    const int tokens = cost - 8;
    // Rounding up makes up for the estimate's rounding down. A cost of 8001 needs 7993 tokens, or
    // 27975.5 bytes; 27976 bytes give 7993 again, while 27975 would give 7992. The cost must be at
    // least 8.
    const auto bytes = static_cast<qsizetype>(std::ceil(tokens * 3.5));
    return {start, end, QString(bytes, u'w')};
}

// Segments start 10 seconds apart; only the last one's end is free, so a case can choose the
// transcript's length apart from its cost.
QList<TranscriptSegment> transcript(const QList<int>& costs, double lastEnd)
{
    QList<TranscriptSegment> segments;
    for (qsizetype i = 0; i < costs.size(); ++i) {
        const double start = double(i) * 10;
        const bool last = i == costs.size() - 1;
        segments.append(segmentCosting(costs.at(i), start, last ? lastEnd : start + 10));
    }
    return segments;
}

struct SplitCase {
    const char* name;
    QList<int> costs;
    double lastEnd;
    bool shouldChunk;
    // No value means that the transcript is not split at all.
    std::optional<QList<QList<int>>> parts; ///< segment indexes per part

    // GoogleTest finds this by argument lookup and shows the case's name instead of a dump of its
    // bytes.
    friend void PrintTo(const SplitCase& value, std::ostream* out) { *out << value.name; }
};

// Takes the parameter interface alone, since TestWithParam would bring in a second ::testing::Test
// base.
class SummaryPromptsSplitTest : public SummaryPromptsTest, public ::testing::WithParamInterface<SplitCase>
{};

TEST_P(SummaryPromptsSplitTest, SplitsAtThePartLimit)
{
    const SplitCase& split = GetParam();
    const QList<TranscriptSegment> segments = transcript(split.costs, split.lastEnd);
    EXPECT_EQ(SummaryPrompts::shouldChunk(segments), split.shouldChunk);

    const auto parts = SummaryPrompts::chunks(settings, segments);
    // Must stop the test on a mismatch, because both optionals are dereferenced below.
    ASSERT_EQ(parts.has_value(), split.parts.has_value());
    if (!parts)
        return;
    QList<QList<int>> indexes;
    for (const QList<TranscriptSegment>& part : *parts) {
        QList<int> inPart;
        // indexOf() gives the first equal segment, so segments have to differ; their start times
        // do, even where costs repeat.
        for (const TranscriptSegment& segment : part)
            inPart.append(int(segments.indexOf(segment)));
        indexes.append(inPart);
    }
    EXPECT_EQ(indexes, *split.parts);
}

// A split needs an end past 3600 seconds and a total cost above 16000: 8000 + 8000 stays whole,
// 8000 + 8001 is cut. In the case 5000, 5001, 6000 the second segment opens a new part, yet the
// last part may reach 11001. The names become test names, so they must be unique and hold no
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryPromptsSplitTest,
    ::testing::Values(
        SplitCase{"NoSegments", {}, 0, false, std::nullopt},
        SplitCase{"EndingAtExactlyOneHour", {8000, 8001}, 3600.0, false, std::nullopt},
        SplitCase{"HalfASecondLonger", {8000, 8001}, 3600.5, true, QList<QList<int>>{{0}, {1}}},
        SplitCase{"ExactlyTheSingleCallLimit", {8000, 8000}, 7200, false, std::nullopt},
        SplitCase{"ThreeEqualParts", {10000, 10000, 10000}, 7200, true, QList<QList<int>>{{0}, {1}, {2}}},
        SplitCase{"ReachingTheLimitExactlyStaysInThePart", {4000, 4001, 8000}, 7200, true,
                  QList<QList<int>>{{0, 1}, {2}}},
        SplitCase{"TheLastPartTakesTheRest", {5000, 5001, 6000}, 7200, true, QList<QList<int>>{{0}, {1, 2}}},
        SplitCase{"AHugeSegmentStandsAlone", {1000, 30000, 1000, 1000}, 7200, true,
                  QList<QList<int>>{{0}, {1}, {2, 3}}},
        SplitCase{"ManySmallSegments", {4000, 4000, 4000, 4000, 4000}, 7200, true,
                  QList<QList<int>>{{0, 1}, {2, 3, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SummaryPromptsTest, OnlyTheLastSegmentsEndCounts)
{
    // The greatest end lies past the hour, but the last segment ends before it.
    QList<TranscriptSegment> segments = transcript({9000, 9000}, 100);
    // The cost of 18000 is above the limit, so the last end of 100 seconds alone prevents the
    // split.
    segments[0].end = 5000;
    EXPECT_FALSE(SummaryPrompts::shouldChunk(segments));
    EXPECT_FALSE(SummaryPrompts::chunks(settings, segments));
}

TEST_F(SummaryPromptsTest, TheSettingTurnsTheSplitOffButNotTheTest)
{
    // Long and costly enough to split (20000 over 7200 seconds), so the setting alone decides what
    // chunks() returns.
    const QList<TranscriptSegment> segments = transcript({10000, 10000}, 7200);
    settings.setChunkLongTranscripts(false);
    EXPECT_TRUE(SummaryPrompts::shouldChunk(segments));
    EXPECT_FALSE(SummaryPrompts::chunks(settings, segments));
    settings.setChunkLongTranscripts(true);
    EXPECT_TRUE(SummaryPrompts::chunks(settings, segments));
}

} // namespace
