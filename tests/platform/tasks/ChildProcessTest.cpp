/*
 * Runs real programs, mostly /bin/sh scripts, through ChildProcess::run and checks the exit
 * status, the text of both streams and the lines passed to the handler. A stop request or too long
 * a silence ends the child, yet the task still returns a result with the output so far; a program
 * that cannot start gives an exception instead. The last test covers shellQuoted, which writes a
 * command line as text for a shell.
 */
#include "platform/tasks/ChildProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <gtest/gtest.h>

#include "support/WaitForTask.h"

#include <exception>
#include <optional>
#include <stop_token>
#include <thread>

namespace {

ChildProcess::Result finish(QCoro::Task<ChildProcess::Result> task)
{
    return waitForTask(task);
}

ChildProcess::Result runShell(const QString& script, ChildProcess::LineHandler onLine = {},
                              std::stop_token token = {})
{
    return finish(ChildProcess::run("/bin/sh", {"-c", script}, std::move(onLine), token));
}

TEST(ChildProcess, ReturnsStatusAndBothStreamsLineByLine)
{
    // The doubled backslashes leave the escapes for the shell's printf to turn into line breaks.
    // "out two" has no break of its own but still ends in one in the result.
    const auto result = runShell("printf 'out one\\r\\nout two'; printf 'err one\\rerr two\\n' >&2; exit 3");
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.standardOutput, "out one\nout two\n");
    EXPECT_EQ(result.standardError, "err one\nerr two\n");
}

TEST(ChildProcess, PassesEveryLineOfEitherStreamToTheHandler)
{
    QStringList lines;
    const auto result = runShell("echo a; echo b >&2; sleep 0.1; printf 'c\\rd'", [&](const QString& line) {
        // Lines arrive on the main thread, so the handler can fill a local list without a lock.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        lines.append(line);
    });
    EXPECT_EQ(result.status, 0);
    // The two streams are separate pipes, so the order in which "a" and "b" arrive is not fixed.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"a", "b", "c", "d"}));
}

TEST(ChildProcess, PassesArgumentsAsTheyAreWithoutAShell)
{
    // printf repeats its format for each further argument, so every argument comes back followed
    // by "|". With no shell between, "$HOME" and the quotes stay as they are.
    const auto result = finish(ChildProcess::run("/usr/bin/printf", {"%s|", "a b", "$HOME", "'quoted'", "; rm -rf x"}));
    EXPECT_EQ(result.standardOutput, "a b|$HOME|'quoted'|; rm -rf x|\n");
}

TEST(ChildProcess, GivesTheChildAnEmptyStandardInput)
{
    // cat ends only at the end of its input, so the test would hang if the child's standard input
    // stayed open.
    const auto result = runShell("cat; echo done");
    EXPECT_EQ(result.standardOutput, "done\n");
}

TEST(ChildProcess, ThrowsStartErrorForAProgramThatCannotStart)
{
    EXPECT_THROW(finish(ChildProcess::run("/nonexistent/tool", {"--version"})), ChildProcess::StartError);
}

TEST(ChildProcess, CancellingTerminatesTheChildAndStillReturnsItsOutput)
{
    std::stop_source source;
    QElapsedTimer clock;
    clock.start();
    // exec replaces the shell with sleep, so the signal reaches the sleeping process itself.
    // Otherwise sleep could survive the shell and keep the output pipes open.
    const auto result = runShell(
        "echo started; exec sleep 60",
        [&](const QString& line) {
            // Stopping only on this line makes sure that the child is running and that its output
            // was read before the stop.
            if (line == "started")
                source.request_stop();
        },
        source.get_token());
    EXPECT_EQ(result.status, 15); // SIGTERM
    EXPECT_EQ(result.standardOutput, "started\n");
    // Half of the 60 seconds the child would sleep, so a child left to end by itself fails here.
    EXPECT_LT(clock.elapsed(), 30'000);
}

TEST(ChildProcess, ATokenCancelledBeforehandTerminatesTheChildAtOnce)
{
    std::stop_source source;
    source.request_stop();
    // A stop requested beforehand gives a result with the signal's number as status, not an
    // exception.
    const auto result = runShell("exec sleep 60", {}, source.get_token());
    EXPECT_EQ(result.status, 15);
}

TEST(ChildProcess, CancellationFromAnotherThreadTerminatesTheChild)
{
    std::stop_source source;
    std::thread canceller;
    const auto result = runShell(
        "echo started; exec sleep 60",
        [&](const QString& line) {
            if (line == "started")
                canceller = std::thread([&source] { source.request_stop(); });
        },
        source.get_token());
    // The thread uses source by reference, and destroying a std::thread that is still joinable
    // would end the program.
    canceller.join();
    EXPECT_EQ(result.status, 15);
}

struct QuoteCase {
    QStringList arguments;
    QString expected;
};

// The child stays quiet on both streams: only the silence bound ends it.
TEST(ChildProcess, AChildThatPrintsNothingForTooLongIsStoppedInWords)
{
    using namespace std::chrono_literals;
    QStringList lines;
    // After its first line the child would be silent for 600 seconds, against a bound of 300 ms.
    // The notice, with the bound written as 0.3 seconds, is added to standard error and also goes
    // to the handler as a line.
    const ChildProcess::Result result = waitForTask(ChildProcess::run(
        "/bin/sh", {"-c", "echo started; exec sleep 600"}, [&lines](const QString& line) { lines.append(line); }, {},
        {.silence = 300ms}));
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.standardOutput, "started\n");
    EXPECT_EQ(result.standardError, "The program printed nothing for 0.3 seconds and was stopped.\n");
    EXPECT_EQ(lines, (QStringList{"started", "The program printed nothing for 0.3 seconds and was stopped."}));
}

TEST(ChildProcess, ShellQuotedQuotesOnlyWhatAShellWouldReadDifferently)
{
    // Spaces, brackets, parentheses and '?' bring quotes, while '=', ':', '%' and the accented
    // letter stay bare. An empty argument needs '' or it would vanish. A single quote cannot stand
    // inside single quotes, so the text is closed, an escaped quote added, and the text reopened.
    const QList<QuoteCase> cases{
        {{"--newline"}, "/bin/yt-dlp --newline"},
        {{"-f", "bestaudio[ext=m4a]/bestaudio"}, "/bin/yt-dlp -f 'bestaudio[ext=m4a]/bestaudio'"},
        {{"https://example.com/watch?v=abc"}, "/bin/yt-dlp 'https://example.com/watch?v=abc'"},
        {{"/tmp/Media/%(title).80s [%(id)s].%(ext)s"}, "/bin/yt-dlp '/tmp/Media/%(title).80s [%(id)s].%(ext)s'"},
        {{""}, "/bin/yt-dlp ''"},
        {{"it's"}, "/bin/yt-dlp 'it'\\''s'"},
        {{QString::fromUtf8("caf\xc3\xa9_2=x:y%")}, QString::fromUtf8("/bin/yt-dlp caf\xc3\xa9_2=x:y%")},
    };
    for (const QuoteCase& quote : cases)
        EXPECT_EQ(ChildProcess::shellQuoted("/bin/yt-dlp", quote.arguments), quote.expected) << quote.expected.toStdString();
}

} // namespace
