/*
 * Feeds pieces of bytes to ChildProcessOutput and checks its two products: the lines returned by
 * append() and finish(), and the text it keeps. Lines come out once complete, so finish() has to
 * be called last to hand out an unterminated rest. The limits bound the length of a line and the
 * kept text, not the number of lines handed out.
 */
#include "platform/tasks/ChildProcessOutput.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* name;
    QList<QByteArray> pieces;
    QStringList lines;
};

class ChildProcessOutputSplit : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(ChildProcessOutputSplit, CutsLinesAtEveryKindOfLineBreak)
{
    const SplitCase& split = GetParam();
    ChildProcessOutput output;
    QStringList lines;
    for (const QByteArray& piece : split.pieces)
        lines += output.append(piece);
    lines += output.finish();

    EXPECT_EQ(lines, split.lines);
    // In the kept text each line ends in "\n", whatever break it had, and even if the last one had
    // none.
    QString expectedText;
    for (const QString& line : split.lines)
        expectedText += line + "\n";
    EXPECT_EQ(output.text(), expectedText);
}

// A "\r" ending one piece and a "\n" starting the next are a single break: "one\r" then "\ntwo"
// has no empty line between, while a further "\n" does add one. The two UTF-8 bytes of one
// character may also be split, so they cannot be decoded piece by piece.
INSTANTIATE_TEST_SUITE_P(
    Streams, ChildProcessOutputSplit,
    ::testing::Values(
        SplitCase{"LineFeeds", {"one\ntwo\n"}, {"one", "two"}},
        SplitCase{"CarriageReturns", {"[download]  10.0%\r[download]  20.0%\r"}, {"[download]  10.0%", "[download]  20.0%"}},
        SplitCase{"CarriageReturnLineFeeds", {"one\r\ntwo\r\n"}, {"one", "two"}},
        SplitCase{"MixedBreaks", {"a\rb\nc\r\nd"}, {"a", "b", "c", "d"}},
        SplitCase{"UnterminatedLastLine", {"first\nlast"}, {"first", "last"}},
        SplitCase{"EmptyLinesKept", {"a\n\n\r\n\rb\n"}, {"a", "", "", "", "b"}},
        SplitCase{"CarriageReturnLineFeedAcrossPieces", {"one\r", "\ntwo"}, {"one", "two"}},
        SplitCase{"LineAcrossPieces", {"hal", "f li", "ne\n"}, {"half line"}},
        SplitCase{"CharacterAcrossPieces", {"caf\xc3", "\xa9\n"}, {QString::fromUtf8("caf\xc3\xa9")}},
        SplitCase{"NothingAtAll", {}, {}},
        SplitCase{"SplitCarriageReturnLineFeedThenEmptyLine", {"x\r", "\n", "\n"}, {"x", ""}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(ChildProcessOutput, HandsOutLinesAsSoonAsTheyAreComplete)
{
    ChildProcessOutput output;
    EXPECT_EQ(output.append("par"), QStringList());
    EXPECT_EQ(output.append("tial\nnext"), QStringList{"partial"});
    EXPECT_EQ(output.finish(), QStringList{"next"});
}

// An endless output keeps its first and last lines within the limits.
TEST(ChildProcessOutput, KeepsTheHeadAndTheTailOfAnEndlessOutput)
{
    // The first two lines take 6 + 6 = 12 of the 20 kept at the head, and a progress line, even
    // cut to 16 plus its break, no longer fits. At the tail the last two lines take 16 + 5 = 21 of
    // 30, so again no progress line fits.
    ChildProcessOutput output({.longestLine = 16, .keptHead = 20, .keptTail = 30});
    QStringList lines = output.append("title\n213.0\n");
    for (int i = 0; i < 10'000; ++i)
        lines += output.append("[download] progress\n");
    lines += output.append("/Media/talk.m4a\nlast");
    lines += output.finish();

    // 2 lines at the start, 10,000 in the loop and 2 at the end.
    EXPECT_EQ(lines.size(), 10'004) << "every line is still handed out";
    EXPECT_EQ(output.text(), "title\n213.0\n/Media/talk.m4a\nlast\n");
}

TEST(ChildProcessOutput, CutsALineThatNeverEnds)
{
    ChildProcessOutput output({.longestLine = 8});
    // About a megabyte without a line break; the unfinished line is held to 8 characters.
    for (int i = 0; i < 1000; ++i)
        output.append(QByteArray(1024, 'z'));
    EXPECT_EQ(output.finish(), QStringList{"zzzzzzzz"});
}

} // namespace
