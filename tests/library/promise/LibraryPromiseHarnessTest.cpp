// The library folder's promise, tried on random, seeded sequences of what
// users and machines do. A failure prints its seed and the events up to the
// one that broke the promise, as a line that SKIMWELL_PROMISE_EVENTS replays.
//
// The environment of a longer hunt (scripts/hunt-library sets it):
//   SKIMWELL_PROMISE_FIRST_SEED  the first seed (1)
//   SKIMWELL_PROMISE_SEQUENCES   how many sequences (the suite's bounded run)
//   SKIMWELL_PROMISE_LENGTH      events per sequence (10)
//   SKIMWELL_PROMISE_KINDS       pending kinds to play too ("all", or names)
//   SKIMWELL_PROMISE_EVENTS      one sequence to replay instead
//   SKIMWELL_PROMISE_VERBOSE     print every sequence played

#include "LibraryPromiseRunner.h"
#include "PromiseChild.h"
#include "PromiseEventGenerator.h"
#include "PromiseEventKinds.h"

#include "support/ChildTestRun.h"

#include <gtest/gtest.h>

namespace {

// Every enabled kind many times over, in about 6 s on one idle core. Each
// sequence starts the library some 25 times, and a start can still crash
// (see LibraryFolderContinuations in the fault table), so the suite plays
// few enough that it stays reliable; hunts play many more.
constexpr int suiteSequences = 60;
constexpr int defaultLength = 10;

int setting(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

/// Plays one sequence; on a broken promise, a report that replays it.
std::optional<std::string> broken(quint64 seed, const QList<PromiseEvent>& events)
{
    // Said before it is played, so a crash's log ends with the sequence that caused it.
    if (qEnvironmentVariableIsSet("SKIMWELL_PROMISE_VERBOSE"))
        qInfo("playing seed %llu: %s", seed, qPrintable(PromiseEvent::text(events)));
    LibraryPromiseRunner runner(seed);
    const LibraryPromiseRunner::Outcome outcome = runner.play(events);
    if (outcome.failedAt < 0)
        return std::nullopt;
    const QList<PromiseEvent> played = events.mid(0, outcome.failedAt + 1);
    return QString("seed %1: the promise broke after event %2 (%3)\n  replay: SKIMWELL_PROMISE_EVENTS=\"%4\"\n  %5%6")
        .arg(seed)
        .arg(outcome.failedAt + 1)
        .arg(events[outcome.failedAt].text(), PromiseEvent::text(played), outcome.broken.join("\n  "),
             outcome.notes.isEmpty() ? QString() : "\n  notes: " + outcome.notes.join("; "))
        .toStdString();
}

} // namespace

TEST(LibraryPromiseHarness, RandomSequencesKeepTheLibrarysPromise)
{
    if (qEnvironmentVariableIsSet("SKIMWELL_PROMISE_EVENTS"))
        GTEST_SKIP() << "replaying one sequence";
    const quint64 first = quint64(setting("SKIMWELL_PROMISE_FIRST_SEED", 1));
    const int count = setting("SKIMWELL_PROMISE_SEQUENCES", suiteSequences);
    const int length = setting("SKIMWELL_PROMISE_LENGTH", defaultLength);
    const QList<PromiseEvent::Kind> kinds = PromiseEventKinds::played();
    for (quint64 seed = first; seed < first + quint64(count); ++seed) {
        const QList<PromiseEvent> events = PromiseEventGenerator(seed, kinds).sequence(length);
        if (const auto report = broken(seed, events))
            ADD_FAILURE() << *report;
    }
}

TEST(LibraryPromiseHarness, ReplaysTheGivenSequence)
{
    const QString text = qEnvironmentVariable("SKIMWELL_PROMISE_EVENTS");
    if (text.isEmpty())
        GTEST_SKIP() << "no sequence given";
    const QList<PromiseEvent> events = PromiseEvent::parseAll(text);
    ASSERT_FALSE(events.isEmpty()) << "no event in: " << text.toStdString();
    if (const auto report = broken(quint64(setting("SKIMWELL_PROMISE_FIRST_SEED", 1)), events))
        ADD_FAILURE() << *report;
}

// A sequence's text is what a failure prints and a replay reads back.
TEST(LibraryPromiseHarness, AnEventReadsBackFromItsText)
{
    const QList<PromiseEvent> events = PromiseEventGenerator(7, PromiseEventKinds::enabled()).sequence(200);
    const QList<PromiseEvent> read = PromiseEvent::parseAll(PromiseEvent::text(events));
    ASSERT_EQ(read.size(), events.size());
    for (qsizetype i = 0; i < events.size(); ++i)
        EXPECT_EQ(read[i].text(), events[i].text());
}

// The child of a kill or a write fault: see PromiseChild.
TEST(LibraryPromiseChild, DISABLED_Acts)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    PromiseChild::act();
}
