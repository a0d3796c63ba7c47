/*
 * Runs the summary service on a transcript long enough to be split, and checks how the parts are
 * requested, announced and merged. A test queues canned replies on the fixture's server in the
 * order the service should ask for them, starts a run and waits for it to finish. It then compares
 * the recorded texts, statuses and errors with the requests the server saw. The same
 * parts-and-merge path is also run over a scripted in-memory generator, and the public providers
 * are shown to get the whole transcript in one request.
 */
#include "ScriptedTextGenerator.h"
#include "services/summary/SummaryServiceFixture.h"

#include "platform/tasks/CancellationError.h"
#include "services/summary/SummaryServiceError.h"

#include <QJsonArray>

#include <cmath>
#include <ostream>

namespace {

using namespace SummaryStreams;

// The expected status texts end in the single ellipsis character U+2026, not three dots, so a
// service text with "..." would not match.
const QString part1 = QStringLiteral("Summarizing part 1 of 3\u2026");
const QString part2 = QStringLiteral("Summarizing part 2 of 3\u2026");
const QString part3 = QStringLiteral("Summarizing part 3 of 3\u2026");

// Three segments of about 10,000 estimated tokens each over two hours: three parts.
QList<TranscriptSegment> longTranscript()
{
    QList<TranscriptSegment> segments;
    // 9992 * 3.5 is 34972 characters. They are ASCII letters, so the count is the same in UTF-8
    // bytes, and at 3.5 bytes a token it gives 9992 tokens.
    const auto bytes = static_cast<qsizetype>(std::ceil(9992 * 3.5));
    // The segments cover 0 to 2400, 2400 to 4800 and 4800 to 7200 seconds and are filled with "a",
    // "b" and "c". The different letters make swapped or repeated parts visible when the prompts
    // are compared.
    for (int i = 0; i < 3; ++i)
        segments.append({i * 2400.0, (i + 1) * 2400.0, QString(bytes, QChar(u'a' + i))});
    return segments;
}

class SummaryServicePartsTest : public SummaryServiceFixture
{
protected:
    void SetUp() override
    {
        // The override hides the base version, so the fixture's own preparation has to be called
        // by hand, before `settings` is used.
        SummaryServiceFixture::SetUp();
        // The tests below depend on exactly three parts. A missing result counts as an empty list
        // and is reported as size 0. A fatal failure here also keeps the test body from running,
        // which lets the tests dereference the result of chunks() later.
        ASSERT_EQ(SummaryPrompts::chunks(settings, longTranscript()).value_or(QList<QList<TranscriptSegment>>{}).size(), 3);
    }

    // Answers the part requests with their notes and the merge with `merge`.
    void answerParts(const QList<QByteArray>& notes, const QByteArray& merge)
    {
        // A note arrives as one whole chunk, while the merge is cut into 9-byte pieces, so its
        // text only comes out right if the stream is put together again.
        for (const QByteArray& reply : notes)
            server.enqueue(HttpResponse::chunked({reply}, "text/event-stream"));
        server.enqueue(HttpResponse::chunked(cutEvery(merge, 9), "text/event-stream"));
    }

    QString userMessage(int index) const
    {
        // Message 0 is the system prompt and message 1 the user's. A missing entry reads as an
        // empty string, so a malformed body fails the comparison instead of crashing.
        const QJsonArray messages = requestBody(index).value("messages").toArray();
        return messages.at(1).toObject().value("content").toString();
    }
};

TEST_F(SummaryServicePartsTest, ALongLocalTranscriptIsSummarisedInPartsThenMerged)
{
    // The second part is cut off at its limit; its notes are used as they are.
    answerParts({chatReply({"Notes ", "one"}), chatReply({"Notes two, cut"}, "length"), chatReply({"Notes three"})},
                chatReply({"# Talk", "\n\nThe whole story."}));
    // Kept in a variable because the expected prompts are worked out from the same segments
    // further down.
    const QList<TranscriptSegment> segments = longTranscript();
    const auto run = start(SummaryProvider::local, std::nullopt, segments, "llama3", "Talk");
    ASSERT_TRUE(finish(*run));
    ASSERT_EQ(errorMessage(*run), "");
    EXPECT_EQ(run->text, "# Talk\n\nThe whole story.");

    // Status before each part, nothing before the merge; text only from the merge.
    EXPECT_EQ(run->events, (QStringList{"status: " + part1, "status: " + part2, "status: " + part3, "status: none",
                                        "partial: # Talk", "partial: # Talk\n\nThe whole story."}));

    // Three parts and one merge. The assertion is fatal because the indexes up to 3 are read
    // below.
    ASSERT_EQ(server.requests().size(), 4);
    const auto parts = *SummaryPrompts::chunks(settings, segments);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject body = requestBody(i);
        EXPECT_EQ(server.requests().at(i).path, "/v1/chat/completions");
        EXPECT_EQ(body.value("model").toString(), "llama3");
        // Notes get a limit of 3000 tokens, while the merge below gets the 25000 of a summary made
        // in one go.
        EXPECT_EQ(body.value("max_tokens"), QJsonValue(3000));
        EXPECT_EQ(body.value("messages").toArray().at(0).toObject().value("content").toString(),
                  SummaryPrompts::systemPrompt(settings));
        // Part numbers in the prompt start at 1, so request 0 is "part 1 of 3".
        EXPECT_EQ(userMessage(i), SummaryPrompts::partPrompt(settings, i + 1, 3, SummaryPrompts::transcriptText(parts.at(i))));
    }
    EXPECT_EQ(requestBody(3).value("max_tokens"), QJsonValue(25000));
    // The merge prompt holds the joined pieces of a reply ("Notes " and "one" become "Notes one")
    // and the cut second note unchanged, in transcript order.
    EXPECT_EQ(userMessage(3), SummaryPrompts::mergePrompt(settings, "Talk", {"Notes one", "Notes two, cut", "Notes three"}));
}

TEST_F(SummaryServicePartsTest, AMergeThatHitsItsLimitIsTruncated)
{
    // The same "length" reason that is accepted for a part's notes is an error here, because the
    // merge is the text the user gets.
    answerParts({chatReply({"1"}), chatReply({"2"}), chatReply({"3"})}, chatReply({"Half a summ"}, "length"));
    const auto run = start(SummaryProvider::local, std::nullopt, longTranscript(), "llama3");
    ASSERT_TRUE(finish(*run));
    EXPECT_EQ(errorMessage(*run), "The summary hit the output limit before finishing.");
}

TEST_F(SummaryServicePartsTest, AFailingPartEndsTheWholeSummary)
{
    // Only the first part succeeds. The second gets the 503, and nothing is queued for a third.
    server.enqueue(HttpResponse::chunked({chatReply({"1"})}));
    server.enqueue(HttpResponse::withStatus(503, "busy"));
    const auto run = start(SummaryProvider::local, std::nullopt, longTranscript(), "llama3");
    ASSERT_TRUE(finish(*run));
    EXPECT_EQ(errorMessage(*run), "API returned HTTP 503: busy");
    // Two requests mean that the failed part is not tried again and that neither part 3 nor the
    // merge is asked for.
    EXPECT_EQ(server.requests().size(), 2);
    // A status is reported before its request goes out, so part 2 is announced although it fails.
    EXPECT_EQ(run->statuses, (QList<std::optional<QString>>{part1, part2}));
}

TEST_F(SummaryServicePartsTest, AnInvalidAddressFailsAfterTheFirstPartsStatus)
{
    // The address has no effect on the split, so the run gets as far as announcing part 1 and
    // fails when that part's request is to be made.
    settings.setLocalServerURL("no scheme");
    const auto run = start(SummaryProvider::local, std::nullopt, longTranscript(), "llama3");
    ASSERT_TRUE(finish(*run));
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(errorOf<SummaryServiceError>(*run));
    EXPECT_EQ(errorOf<SummaryServiceError>(*run)->kind(), SummaryServiceError::Case::invalidLocalServerURL);
    EXPECT_EQ(run->statuses, (QList<std::optional<QString>>{part1}));
}

TEST_F(SummaryServicePartsTest, CancellingBetweenPartsSendsNoFurtherRequest)
{
    server.enqueue(HttpResponse::chunked({chatReply({"1"})}));
    const auto run = start(SummaryProvider::local, std::nullopt, longTranscript(), "llama3");
    // Has to be set before finish() waits. The second status depends on the reply to part 1, so
    // the run can't have passed it yet.
    run->cancelAtStatus = 2; // cancelled while part 2 is announced, before its request
    ASSERT_TRUE(finish(*run));
    EXPECT_TRUE(isCancellation(run->task->error()));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(SummaryServicePartsTest, CancellingAPartRequestStopsBeforeTheNextPart)
{
    // The response is opened and never completed, which keeps part 1 in flight until it is
    // cancelled.
    server.enqueue(HttpResponse::stream());
    const auto run = start(SummaryProvider::local, std::nullopt, longTranscript(), "llama3");
    // Without this wait the cancellation could come before the request was sent, which is a
    // different case.
    ASSERT_TRUE(server.waitForRequests(1));
    run->task->cancel();
    ASSERT_TRUE(finish(*run));
    EXPECT_TRUE(isCancellation(run->task->error()));
    EXPECT_EQ(run->statuses, (QList<std::optional<QString>>{part1}));
    // The server may notice the closed connection after the task has finished, so this polls. The
    // 60 seconds are an upper bound, not a delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openResponseCount() == 0; }, 60'000));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(SummaryServicePartsTest, WithTheSplitOffTheLocalServerGetsOneRequest)
{
    settings.setChunkLongTranscripts(false);
    server.enqueue(HttpResponse::chunked({chatReply({"One go"})}));
    const auto run = start(SummaryProvider::local, std::nullopt, longTranscript(), "llama3");
    ASSERT_TRUE(finish(*run));
    EXPECT_EQ(run->text, "One go");
    // Not even the "none" status that comes before a merge is reported.
    EXPECT_TRUE(run->statuses.isEmpty());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(requestBody(0).value("max_tokens"), QJsonValue(25000));
}

// One generator of each kind behind the same parts-and-merge path: the
// local server over HTTP and a scripted one in memory.
class SummarizerPartsTest;
using Prompts = QList<QPair<QString, QString>>; // (system, user) of each text asked for

// Ties a generator to a way of feeding it replies and a way of reading back what it was asked.
// Both are plain function pointers without state, so they get the test object and work on its
// members.
struct GeneratorCase {
    const char* name;
    /// Answers the texts with `replies` (three notes, then the merge); the generator to summarise with.
    TextGenerator& (*answer)(SummarizerPartsTest& test, const QList<QStringList>& replies);
    // Called after the run has finished. The prompts must come back in the order they were asked,
    // the merge last.
    Prompts (*promptsAsked)(const SummarizerPartsTest& test);

    // GoogleTest finds this by argument lookup and prints the name in failure messages instead of
    // the raw bytes of the struct.
    friend void PrintTo(const GeneratorCase& value, std::ostream* out) { *out << value.name; }
};

// The case functions are free functions, so the using-declarations make the inherited members they
// need public.
class SummarizerPartsTest : public SummaryServicePartsTest, public ::testing::WithParamInterface<GeneratorCase>
{
public:
    using SummaryServiceFixture::requestBody;
    using SummaryServiceFixture::server;
    using SummaryServiceFixture::service;
    ScriptedTextGenerator scripted;
};

TEST_P(SummarizerPartsTest, EveryGeneratorGoesThroughTheSameNotesAndMerge)
{
    const QList<QStringList> replies{{"Notes ", "one"}, {"Notes two"}, {"Notes three"}, {"# Talk", "\n\nThe whole story."}};
    TextGenerator& generator = GetParam().answer(*this, replies);
    const QList<TranscriptSegment> segments = longTranscript();
    // The generator is handed over directly instead of being picked by provider, so both kinds run
    // through the same code.
    const auto run = startOver(generator, requestFor("Talk", segments, "llama3", std::nullopt));
    ASSERT_TRUE(finish(*run));
    ASSERT_EQ(errorMessage(*run), "");

    EXPECT_EQ(run->text, "# Talk\n\nThe whole story.");
    EXPECT_EQ(run->events, (QStringList{"status: " + part1, "status: " + part2, "status: " + part3, "status: none",
                                        "partial: # Talk", "partial: # Talk\n\nThe whole story."}));
    const auto parts = *SummaryPrompts::chunks(settings, segments);
    const QString system = SummaryPrompts::systemPrompt(settings);
    Prompts expected;
    for (int i = 0; i < 3; ++i)
        expected.append({system, SummaryPrompts::partPrompt(settings, i + 1, 3, SummaryPrompts::transcriptText(parts.at(i)))});
    expected.append({system, SummaryPrompts::mergePrompt(settings, "Talk", {"Notes one", "Notes two", "Notes three"})});
    // Comparing the whole list checks the count and order of the prompts as well as their text.
    EXPECT_EQ(GetParam().promptsAsked(*this), expected);
}

TextGenerator& answerOverHttp(SummarizerPartsTest& test, const QList<QStringList>& replies)
{
    for (const QStringList& reply : replies)
        test.server.enqueue(HttpResponse::chunked({chatReply(reply)}, "text/event-stream"));
    // The generator belongs to the fixture's service, so the reference holds for as long as the
    // test object lives.
    return test.service.localServer();
}

Prompts promptsSentOverHttp(const SummarizerPartsTest& test)
{
    Prompts prompts;
    for (int i = 0; i < test.server.requests().size(); ++i) {
        const QJsonArray messages = test.requestBody(i).value("messages").toArray();
        prompts.append({messages.at(0).toObject().value("content").toString(),
                        messages.at(1).toObject().value("content").toString()});
    }
    return prompts;
}

TextGenerator& answerFromScript(SummarizerPartsTest& test, const QList<QStringList>& replies)
{
    // Replaces the whole script, one entry for each text that will be asked for.
    test.scripted.replies.assign(replies.begin(), replies.end());
    return test.scripted;
}

Prompts promptsScripted(const SummarizerPartsTest& test)
{
    Prompts prompts;
    for (const TextPrompt& prompt : test.scripted.prompts)
        prompts.append({prompt.system, prompt.user});
    return prompts;
}

INSTANTIATE_TEST_SUITE_P(Generators, SummarizerPartsTest,
                         ::testing::Values(GeneratorCase{"LocalServer", answerOverHttp, promptsSentOverHttp},
                                           GeneratorCase{"Scripted", answerFromScript, promptsScripted}),
                         [](const auto& info) { return std::string(info.param.name); });

class SummaryServicePublicLongTest : public SummaryServicePartsTest,
                                     public ::testing::WithParamInterface<SummaryProvider>
{};

// The settings are those under which SetUp() got three parts, so the single request comes from the
// choice of provider and not from a short transcript.
TEST_P(SummaryServicePublicLongTest, APublicProviderIsNeverSplit)
{
    const SummaryProvider provider = GetParam();
    // Claude's stream has its own event format. The other three providers share the chat format.
    server.enqueue(HttpResponse::chunked(
        {provider == SummaryProvider::claude ? anthropicReply({"One go"}) : chatReply({"One go"})}));
    const QList<TranscriptSegment> segments = longTranscript();
    const auto run = start(provider, QString("key"), segments);
    ASSERT_TRUE(finish(*run));
    EXPECT_EQ(run->text, "One go");
    EXPECT_TRUE(run->statuses.isEmpty());
    ASSERT_EQ(server.requests().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Providers, SummaryServicePublicLongTest,
                         ::testing::Values(SummaryProvider::claude, SummaryProvider::openai, SummaryProvider::gemini,
                                           SummaryProvider::openrouter),
                         [](const auto& info) { return rawValue(info.param).toStdString(); });

} // namespace
