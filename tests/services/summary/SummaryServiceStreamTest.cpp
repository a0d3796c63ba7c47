/*
 * Feeds the service streamed replies in the two wire formats, Anthropic events and chat chunks,
 * and checks the text, the partial texts and the errors that come out. Some tests queue a complete
 * body, cut into pieces or with odd lines in it. Others open a response and push bytes while the
 * run is going, which needs the request to have arrived first. The later tests cover error
 * replies, the removal of the API key from messages, and connections that are refused, silent or
 * dropped. Small helpers pick the right format for a provider, so one test body can serve several
 * of them.
 */
#include "services/summary/SummaryServiceFixture.h"

#include "platform/net/HttpTransferError.h"
#include "platform/tasks/CancellationError.h"
#include "services/summary/SummaryServiceError.h"
#include <ostream>

namespace {

using namespace SummaryStreams;

// The escaped spellings in the echo cases further down are written out by hand from this value, so
// both have to change together.
const QString apiKey = QStringLiteral("sk-test-4f9a1c2e7b");

// Claude is the only provider here with the Anthropic event format. The helpers below treat every
// other one as a chat stream.
bool isAnthropic(SummaryProvider provider)
{
    return provider == SummaryProvider::claude;
}

QByteArray replyOf(SummaryProvider provider, const QStringList& pieces)
{
    return isAnthropic(provider) ? anthropicReply(pieces) : chatReply(pieces);
}

QByteArray textEvent(SummaryProvider provider, const QString& text)
{
    return isAnthropic(provider) ? anthropicText(text) : chatChunk(text);
}

// What a provider sends when its answer is whole.
QByteArray closingOf(SummaryProvider provider)
{
    // Anthropic ends with a stop reason and then a message-stop event, chat with a finish reason
    // and then the done line. Without such an ending the service reports an incomplete response.
    return isAnthropic(provider) ? anthropicStop("end_turn") + anthropicMessageStop() : chatChunk("", "stop") + chatDone();
}

// Turns the pieces of a reply into the partial texts expected from them: {"a", "b", "c"} gives
// {"a", "ab", "abc"}.
QStringList growing(const QStringList& pieces)
{
    QStringList texts;
    QString text;
    // `+=` returns the grown text itself, and append() stores a copy of it as it is at that
    // moment.
    for (const QString& piece : pieces)
        texts.append(text += piece);
    return texts;
}

// --- Bytes split anywhere ---

struct SplitCase {
    const char* name;
    SummaryProvider provider;
    // Bytes, not characters, so a size of 1 cuts every multi-byte character apart.
    qsizetype pieceSize;
    // Whether the lines end in CR LF instead of a bare LF.
    bool crlf;

    friend void PrintTo(const SplitCase& value, std::ostream* out) { *out << value.name; }
};

class SummaryServiceSplitStreamTest : public SummaryServiceFixture, public ::testing::WithParamInterface<SplitCase>
{};

TEST_P(SummaryServiceSplitStreamTest, GivesTheTextOnceHoweverTheBytesArrive)
{
    const SplitCase& split = GetParam();
    // Two-, three- and four-byte UTF-8 characters, cut by the piece size.
    const QStringList pieces{QString::fromUtf8("Grüße — "), QString::fromUtf8("日本語 "), QString::fromUtf8("🎉 done")};
    QByteArray body = replyOf(split.provider, pieces);
    // Done before the body is cut, so that a CR and its LF can land in different chunks.
    if (split.crlf)
        body.replace("\n", "\r\n");
    server.enqueue(HttpResponse::chunked(cutEvery(body, split.pieceSize), "text/event-stream"));

    const auto run = start(split.provider, apiKey);
    ASSERT_TRUE(finish(*run));
    ASSERT_EQ(errorMessage(*run), "");
    EXPECT_EQ(run->text, QString::fromUtf8("Grüße — 日本語 🎉 done"));
    // One partial text for each piece of the reply, however many chunks it came in. A partial text
    // with half a character in it would fail here.
    EXPECT_EQ(run->partials, growing(pieces));
}

// The sizes 1, 3, 5 and 7 cut at different places in lines and characters, and both wire formats
// are run with each kind of line ending.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryServiceSplitStreamTest,
    ::testing::Values(SplitCase{"ClaudeByteByByte", SummaryProvider::claude, 1, false},
                      SplitCase{"ClaudeCrLfInSevens", SummaryProvider::claude, 7, true},
                      SplitCase{"OpenAIByteByByte", SummaryProvider::openai, 1, false},
                      SplitCase{"GeminiCrLfInFives", SummaryProvider::gemini, 5, true},
                      SplitCase{"LocalInThrees", SummaryProvider::local, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Live text ---

class SummaryServiceLiveTest : public SummaryServiceFixture, public ::testing::WithParamInterface<SummaryProvider>
{};

TEST_P(SummaryServiceLiveTest, PassesTheTextOnAsItGrows)
{
    const SummaryProvider provider = GetParam();
    // Leaves the response open, so that the test decides when bytes arrive and when the body ends.
    server.enqueue(HttpResponse::stream());
    const auto run = start(provider, apiKey);
    // Chunks are sent to request 0, which has to exist first.
    ASSERT_TRUE(server.waitForRequests(1));

    server.sendChunk(0, textEvent(provider, "Once"));
    // The response is still open here, so the text can only have come through live. The time limit
    // is generous because the wait ends as soon as the condition holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->partials == QStringList{"Once"}; }, 60'000));
    // A line cut inside "data:" and inside a character arrives in two pushes.
    const QByteArray next = textEvent(provider, QString::fromUtf8(" upon — a"));
    // The first push holds only the first two bytes of the event, not enough to recognise a line.
    server.sendChunk(0, next.left(2));
    // With the dash at offset p, this sends bytes 2 to p, which is p + 1 - 2 bytes. It ends after
    // E2, the first of the dash's three bytes E2 80 94. The search depends on the JSON holding the
    // dash as raw UTF-8 and not as an escape.
    server.sendChunk(0, next.mid(2, next.indexOf("\xE2\x80") + 1 - 2));
    server.sendChunk(0, next.mid(next.indexOf("\xE2\x80") + 1));
    // The event came in several pushes but must add only one partial text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->partials.size() == 2; }, 60'000));
    EXPECT_EQ(run->partials.last(), QString::fromUtf8("Once upon — a"));
    // Shows that the partial texts were passed on while the summary was still running.
    EXPECT_FALSE(run->task->isFinished());

    server.sendChunk(0, closingOf(provider));
    server.finishResponse(0);
    ASSERT_TRUE(finish(*run));
    ASSERT_EQ(errorMessage(*run), "");
    EXPECT_EQ(run->text, QString::fromUtf8("Once upon — a"));
}

TEST_P(SummaryServiceLiveTest, ABodyThatEndsBeforeTheProviderSaidSoIsIncomplete)
{
    // How Qt sometimes reports a connection cut mid-stream: the body just ends.
    const SummaryProvider provider = GetParam();
    server.enqueue(HttpResponse::stream());
    const auto run = start(provider, apiKey);
    ASSERT_TRUE(server.waitForRequests(1));
    server.sendChunk(0, textEvent(provider, "Once upon"));
    // Makes sure the text was read before the body ends, so the failure is about the missing
    // ending and not about an empty reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->partials.size() == 1; }, 60'000));
    // Ends the body properly at the HTTP level. Only the provider's own closing event is missing,
    // so the service has to notice it.
    server.finishResponse(0);

    ASSERT_TRUE(finish(*run));
    ASSERT_TRUE(errorOf<SummaryServiceError>(*run)) << errorMessage(*run).toStdString();
    EXPECT_EQ(errorOf<SummaryServiceError>(*run)->kind(), SummaryServiceError::Case::incomplete);
    EXPECT_EQ(errorMessage(*run), "The response ended before it was complete.");
    // The result stays empty although a partial text was shown, so an unfinished summary can't
    // pass for a whole one.
    EXPECT_EQ(run->text, "");
}

TEST_P(SummaryServiceLiveTest, ABodyShorterThanItsContentLengthIsIncomplete)
{
    // The whole answer but for its last bytes, then the connection closes.
    const SummaryProvider provider = GetParam();
    const QByteArray whole = replyOf(provider, {"Every", " word"});
    // Claude's reply loses just its last byte. A chat reply is cut where the done line begins,
    // because that line ends the stream at once and the lost connection would then go unnoticed.
    const QByteArray sent = isAnthropic(provider) ? whole.left(whole.size() - 1) : whole.left(whole.indexOf(chatDone()));
    // The header promises the full size while the body is shorter, which lets the client tell that
    // the transfer broke off.
    HttpResponse cut = HttpResponse::withStatus(200, sent).withHeader("Content-Length", QByteArray::number(whole.size()));
    cut.closeConnection = true;
    server.enqueue(cut);
    const auto run = start(provider, apiKey);

    ASSERT_TRUE(finish(*run));
    const std::optional<HttpTransferError> failure = errorOf<HttpTransferError>(*run);
    ASSERT_TRUE(failure) << errorMessage(*run).toStdString();
    // The transport reports this one, unlike the body in the test above that simply ends, which
    // the service itself calls incomplete.
    EXPECT_EQ(failure->kind(), HttpTransferError::Kind::connectionLost);
    EXPECT_EQ(run->text, "");
}

TEST_P(SummaryServiceLiveTest, CancellingMidStreamAbortsTheRequest)
{
    const SummaryProvider provider = GetParam();
    server.enqueue(HttpResponse::stream());
    const auto run = start(provider, apiKey);
    ASSERT_TRUE(server.waitForRequests(1));
    server.sendChunk(0, textEvent(provider, "Half"));
    // Waiting for the first text makes sure the cancellation hits a stream that is already being
    // read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->partials.size() == 1; }, 60'000));

    run->task->cancel();
    ASSERT_TRUE(finish(*run));
    EXPECT_TRUE(isCancellation(run->task->error()));
    // A cancellation must not be dressed up as a failed summary.
    EXPECT_FALSE(errorOf<SummaryServiceError>(*run));
    // Cancelling has to close the connection too, not just end the task. The server may learn of
    // it a little later, hence the polling.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openResponseCount() == 0; }, 60'000));
    EXPECT_EQ(run->partials, QStringList{"Half"});
}

// Covers the Anthropic format, a public chat provider and the local server.
INSTANTIATE_TEST_SUITE_P(Providers, SummaryServiceLiveTest,
                         ::testing::Values(SummaryProvider::claude, SummaryProvider::openrouter, SummaryProvider::local),
                         [](const auto& info) { return rawValue(info.param).toStdString(); });

TEST_F(SummaryServiceFixture, DoneEndsAChatStreamAtOnce)
{
    server.enqueue(HttpResponse::stream());
    const auto run = start(SummaryProvider::openai, apiKey);
    ASSERT_TRUE(server.waitForRequests(1));
    // All three events come in one push, so the text after the done line is already there and
    // still has to be ignored.
    server.sendChunk(0, chatChunk("All") + chatDone() + chatChunk(" after"));
    // The response stays open, yet the summary is done.
    ASSERT_TRUE(finish(*run));
    ASSERT_EQ(errorMessage(*run), "");
    EXPECT_EQ(run->text, "All");
}

// --- Lines that are skipped ---

struct LinesCase {
    const char* name;
    SummaryProvider provider;
    // The complete stream, with both the lines to be skipped and the ones that count.
    QByteArray body;
    QString text;
    // Compared as well as the final text, so a skipped line that caused an extra update would be
    // noticed.
    QStringList partials;

    friend void PrintTo(const LinesCase& value, std::ostream* out) { *out << value.name; }
};

class SummaryServiceLinesTest : public SummaryServiceFixture, public ::testing::WithParamInterface<LinesCase>
{};

TEST_P(SummaryServiceLinesTest, SkipsWhatDoesNotMatch)
{
    const LinesCase& lines = GetParam();
    server.enqueue(HttpResponse::chunked({lines.body}, "text/event-stream"));
    const auto run = start(lines.provider, apiKey);
    ASSERT_TRUE(finish(*run));
    // A line that doesn't fit is passed over and must not fail the run.
    ASSERT_EQ(errorMessage(*run), "");
    EXPECT_EQ(run->text, lines.text);
    EXPECT_EQ(run->partials, lines.partials);
}

// Several skipped lines carry a "length" reason that would end in an output-limit error if it were
// read: the chunk with the number 5 as its content, and the second choice in
// ChatUsesOnlyTheFirstChoice. AnthropicLaterStopReasonWins works alike, with "max_tokens" replaced
// by a later reason. In ChatDataWithoutBlank, mid(6) removes "data: " with its blank and "data:"
// is put back without it, so the line no longer matches and "X" is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryServiceLinesTest,
    ::testing::Values(
        LinesCase{"AnthropicDataWithoutBlank", SummaryProvider::claude,
                  "data:" + json({{"type", "content_block_delta"},
                                  {"delta", QJsonObject{{"type", "text_delta"}, {"text", "X"}}}})
                      + "\n\n" + anthropicText("A") + anthropicMessageStop(),
                  "A", {"A"}},
        LinesCase{"AnthropicMismatchedTypesAndOtherEvents", SummaryProvider::claude,
                  anthropicStart() + "data: not json\n\n"
                      + "data: " + json({{"type", "content_block_delta"}, {"delta", QJsonObject{{"type", "text_delta"}, {"text", 7}}}}) + "\n\n"
                      + "data: " + json({{"type", "content_block_delta"}, {"delta", "text"}}) + "\n\n"
                      + "data: " + json({{"type", 3}}) + "\n\n"
                      + "data: " + json({{"type", "content_block_delta"}, {"delta", QJsonObject{{"type", "input_json_delta"}, {"text", "J"}}}}) + "\n\n"
                      + "data: " + json({{"type", "content_block_delta"}, {"delta", QJsonObject{{"type", "text_delta"}, {"text", QJsonValue::Null}}}}) + "\n\n"
                      + anthropicEvent({{"type", "ping"}}) + anthropicText("B")
                      + anthropicEvent({{"type", "error"}, {"error", "not an object"}}) + anthropicMessageStop(),
                  "B", {"B"}},
        LinesCase{"AnthropicLaterStopReasonWins", SummaryProvider::claude,
                  anthropicText("T") + anthropicStop("max_tokens") + anthropicStop("stop_sequence")
                      + anthropicMessageStop(),
                  "T", {"T"}},
        LinesCase{"ChatDataWithoutBlank", SummaryProvider::openai,
                  "data:" + chatChunk("X").mid(6) + chatChunk("A") + chatDone(), "A", {"A"}},
        LinesCase{"ChatMismatchedTypesSkipTheWholeLine", SummaryProvider::openai,
                  chatChunk(5, "length") + "data: [1,2]\n\n"
                      + "data: " + json({{"choices", QJsonArray{QJsonValue::Null}}}) + "\n\n"
                      + "data: " + json({{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", "ok"}}}}, 7}}}) + "\n\n"
                      + "data: " + json({{"choices", "none"}, {"error", QJsonValue::Null}}) + "\n\n"
                      + chatChunk("A") + chatDone(),
                  "A", {"A"}},
        LinesCase{"ChatUsesOnlyTheFirstChoice", SummaryProvider::gemini,
                  "data: " + json({{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", "A"}}}},
                                                         QJsonObject{{"delta", QJsonObject{{"content", "B"}}},
                                                                     {"finish_reason", "length"}}}}}) + "\n\n"
                      + "data: " + json({{"choices", QJsonArray{}}}) + "\n\n"
                      + chatChunk(QJsonValue::Null) + chatDone(),
                  "A", {"A"}},
        LinesCase{"ChatEmptyContentWithStopAddsNothing", SummaryProvider::openrouter,
                  chatChunk("Done.") + chatChunk("", "stop") + chatDone(), "Done.", {"Done."}},
        // Some local servers end with a finish reason and no "[DONE]".
        LinesCase{"ChatFinishReasonWithoutDone", SummaryProvider::local, chatChunk("Cut") + chatChunk(" short", "stop"),
                  "Cut short", {"Cut", "Cut short"}},
        LinesCase{"ChatDoneWithoutFinishReason", SummaryProvider::openai, chatChunk("Plain") + chatDone(), "Plain",
                  {"Plain"}},
        LinesCase{"AnthropicMessageStopWithoutStopReason", SummaryProvider::claude,
                  anthropicStart() + anthropicText("So far") + anthropicMessageStop(), "So far", {"So far"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Errors in the reply ---

struct ErrorCase {
    const char* name;
    SummaryProvider provider;
    // Queued as it is, so a case can set the status as well as the body.
    HttpResponse response;
    QString message;

    friend void PrintTo(const ErrorCase& value, std::ostream* out) { *out << value.name; }
};

class SummaryServiceErrorTest : public SummaryServiceFixture, public ::testing::WithParamInterface<ErrorCase>
{};

TEST_P(SummaryServiceErrorTest, FailsWithTheCasesMessage)
{
    const ErrorCase& error = GetParam();
    server.enqueue(error.response);
    const auto run = start(error.provider, apiKey);
    ASSERT_TRUE(finish(*run));
    // Checks the type first, so that a transfer error shows up with its own message instead of as
    // a text mismatch.
    ASSERT_TRUE(errorOf<SummaryServiceError>(*run)) << errorMessage(*run).toStdString();
    EXPECT_EQ(errorMessage(*run), error.message);
    // Holds for every case, not just the two whose reply echoes the key.
    EXPECT_FALSE(errorMessage(*run).contains(apiKey));
}

// The line breaks are there to be lost: the expected message has the two lines joined with nothing
// between them.
const QByteArray twoLineError = "{\"type\":\"error\",\n\"error\":{\"type\":\"authentication_error\",\"message\":\"bad\"}}\n";

// HTTP errors quote the body without its line breaks, so "upstream", a blank line and "failed"
// become "upstreamfailed". Errors inside a stream win over text that already came, as in
// AnthropicErrorEvent and the refusal. AnthropicWithoutMessageStop shows that "end_turn" alone is
// not an ending, whereas a chat stream may stop after its finish reason. When the provider gives
// no message, a fixed one is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryServiceErrorTest,
    ::testing::Values(
        ErrorCase{"Unauthorized", SummaryProvider::claude, HttpResponse::withStatus(401, twoLineError),
                  "API returned HTTP 401: {\"type\":\"error\",\"error\":{\"type\":\"authentication_error\",\"message\":\"bad\"}}"},
        ErrorCase{"ServerError", SummaryProvider::openai, HttpResponse::withStatus(500, "upstream\r\n\r\nfailed"),
                  "API returned HTTP 500: upstreamfailed"},
        ErrorCase{"AnthropicErrorEvent", SummaryProvider::claude,
                  HttpResponse::chunked({anthropicStart() + anthropicText("Hi")
                                         + anthropicEvent({{"type", "error"},
                                                           {"error", QJsonObject{{"type", "overloaded_error"},
                                                                                 {"message", "Overloaded"}}}})}),
                  "Stream error: Overloaded"},
        ErrorCase{"AnthropicErrorWithoutMessage", SummaryProvider::claude,
                  HttpResponse::chunked({anthropicEvent({{"type", "error"}})}), "Stream error: unknown API error"},
        ErrorCase{"ChatErrorChunk", SummaryProvider::openrouter,
                  HttpResponse::chunked({chatChunk("Hi") + "data: "
                                         + json({{"error", QJsonObject{{"message", "Rate limit reached"}, {"code", 429}}}})
                                         + "\n\n"}),
                  "Stream error: Rate limit reached"},
        ErrorCase{"ChatErrorWithoutMessage", SummaryProvider::local,
                  HttpResponse::chunked({"data: " + json({{"error", QJsonObject{}}}) + "\n\n"}),
                  "Stream error: unknown API error"},
        ErrorCase{"AnthropicRefusalAfterText", SummaryProvider::claude,
                  HttpResponse::chunked({anthropicReply({"I would"}, "refusal")}),
                  "The model declined to summarize this transcript."},
        ErrorCase{"AnthropicMaxTokens", SummaryProvider::claude,
                  HttpResponse::chunked({anthropicReply({"Long"}, "max_tokens")}),
                  "The summary hit the output limit before finishing."},
        ErrorCase{"ChatLength", SummaryProvider::openai, HttpResponse::chunked({chatReply({"Long"}, "length")}),
                  "The summary hit the output limit before finishing."},
        ErrorCase{"LocalLength", SummaryProvider::local, HttpResponse::chunked({chatReply({"Long"}, "length")}),
                  "The summary hit the output limit before finishing."},
        ErrorCase{"ChatContentFilter", SummaryProvider::gemini,
                  HttpResponse::chunked({chatReply({"No"}, "content_filter")}),
                  "The model declined to summarize this transcript."},
        // Bodies that end before the provider said the answer was whole.
        ErrorCase{"ChatWithoutDoneOrFinishReason", SummaryProvider::local,
                  HttpResponse::chunked({chatChunk("Cut") + chatChunk(" short")}),
                  "The response ended before it was complete."},
        ErrorCase{"AnthropicWithoutMessageStop", SummaryProvider::claude,
                  HttpResponse::chunked({anthropicStart() + anthropicText("So far") + anthropicStop("end_turn")}),
                  "The response ended before it was complete."},
        ErrorCase{"ChatFinishError", SummaryProvider::openai, HttpResponse::chunked({chatReply({"Oops"}, "error")}),
                  "Stream error: the provider ended the stream with an error"},
        // Replies that echo the key lose it.
        ErrorCase{"EchoedKeyInAnErrorBody", SummaryProvider::openai,
                  HttpResponse::withStatus(401, "{\"error\":{\"message\":\"Incorrect API key provided: " + apiKey.toUtf8()
                                                    + ".\"}}"),
                  "API returned HTTP 401: {\"error\":{\"message\":\"Incorrect API key provided: [redacted].\"}}"},
        ErrorCase{"EchoedKeyInAStreamError", SummaryProvider::claude,
                  HttpResponse::chunked({anthropicEvent(
                      {{"type", "error"}, {"error", QJsonObject{{"message", "key " + apiKey + " revoked"}}}})}),
                  "Stream error: key [redacted] revoked"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Keys echoed in another form ---

struct EchoCase {
    const char* name;
    // The key as the user saved it, which may differ from what the provider echoes.
    QString storedKey;
    QByteArray echoed; ///< how the reply's JSON text spells the key

    friend void PrintTo(const EchoCase& value, std::ostream* out) { *out << value.name; }
};

class SummaryServiceEchoedKeyTest : public SummaryServiceFixture, public ::testing::WithParamInterface<EchoCase>
{};

TEST_P(SummaryServiceEchoedKeyTest, TheKeyIsRemovedFromTheMessage)
{
    const EchoCase& echo = GetParam();
    // The echoed form is put into the JSON text as raw bytes, so its backslashes reach the service
    // as escapes that have not been decoded.
    server.enqueue(HttpResponse::withStatus(401, "{\"error\":{\"message\":\"Bad key " + echo.echoed + ".\"}}"));
    const auto run = start(SummaryProvider::openai, echo.storedKey);
    ASSERT_TRUE(finish(*run));
    // The whole message is compared: the key must be gone in full, and the text around it must
    // stay untouched.
    EXPECT_EQ(errorMessage(*run), "API returned HTTP 401: {\"error\":{\"message\":\"Bad key [redacted].\"}}");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SummaryServiceEchoedKeyTest,
    ::testing::Values(
        EchoCase{"TrimmedOfTheBlanksAroundIt", "  sk-test-4f9a1c2e7b  ", "sk-test-4f9a1c2e7b"},
        EchoCase{"EveryCharacterAsAUnicodeEscape", apiKey,
                 "\\u0073\\u006b\\u002d\\u0074\\u0065\\u0073\\u0074\\u002d\\u0034\\u0066\\u0039\\u0061"
                 "\\u0031\\u0063\\u0032\\u0065\\u0037\\u0062"},
        EchoCase{"SomeCharactersAsUpperCaseEscapes", apiKey, "sk\\u002Dtest\\u002D4f9a1c2e7\\u0062"},
        EchoCase{"AnEscapedSlash", "sk/or+key=9", "sk\\/or+key=9"},
        EchoCase{"AnEscapedNonAsciiCharacter", QString::fromUtf8("sk-\xc3\xa9t\xc3\xa9"), "sk-\\u00e9t\\u00E9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SummaryServiceFixture, AnyStatusButOkIsABadResponse)
{
    // The body is a complete, valid stream, so only the status can make the run fail.
    HttpResponse created = HttpResponse::chunked({chatChunk("x"), chatDone()}, "text/event-stream");
    created.status = 201;
    server.enqueue(created);
    const auto run = start(SummaryProvider::local, std::nullopt);
    ASSERT_TRUE(finish(*run));
    ASSERT_TRUE(errorOf<SummaryServiceError>(*run));
    // The events are quoted as an error body, with the line breaks between them removed. That is
    // why both are trimmed before they are joined.
    EXPECT_EQ(errorMessage(*run), "API returned HTTP 201: " + QString::fromUtf8(chatChunk("x").trimmed() + chatDone().trimmed()));
    // The stream was not read as a summary at all.
    EXPECT_TRUE(run->partials.isEmpty());
}

// --- Transfers that fail ---

TEST_F(SummaryServiceFixture, ALocalServerThatRefusesIsUnreachable)
{
    const QString base = QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort());
    // The blanks test that the message names the address in its trimmed form.
    settings.setLocalServerURL(" " + base + " ");
    const auto run = start(SummaryProvider::local, std::nullopt);
    ASSERT_TRUE(finish(*run));
    EXPECT_EQ(errorMessage(*run), "Couldn't reach " + base
                                      + ". Make sure Ollama or LM Studio is running and serving on that address.");
}

TEST_F(SummaryServiceFixture, ASilentLocalServerIsUnreachableAfterTheTimeOut)
{
    // The system completes connections to a listening socket by itself, so the client gets
    // connected and then waits for an answer in vain.
    QTcpServer silent; // takes connections and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The port is chosen by listen(), so it can be read only after that call.
    const QString base = QStringLiteral("http://127.0.0.1:%1/v1").arg(silent.serverPort());
    settings.setLocalServerURL(base);
    SummaryService::Configuration quick = configuration();
    // Short enough to keep the test quick. The rest of the fixture's configuration stays as it is.
    quick.transferTimeout = std::chrono::milliseconds(200);
    const auto run = startWith(serviceWith(quick), SummaryProvider::local, std::nullopt);
    ASSERT_TRUE(finish(*run));
    // For the local server a time-out becomes the same service error as a refused connection, with
    // advice the user can act on.
    ASSERT_TRUE(errorOf<SummaryServiceError>(*run)) << errorMessage(*run).toStdString();
    EXPECT_EQ(errorMessage(*run), "Couldn't reach " + base
                                      + ". Make sure Ollama or LM Studio is running and serving on that address.");
}

TEST_F(SummaryServiceFixture, APublicProviderThatRefusesGivesThePlatformsError)
{
    SummaryService::Configuration closed = configuration();
    // Only the OpenAI address is replaced, by one on which nothing listens.
    closed.openAIBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    const auto run = startWith(serviceWith(closed), SummaryProvider::openai, apiKey);
    ASSERT_TRUE(finish(*run));
    const std::optional<HttpTransferError> failure = errorOf<HttpTransferError>(*run);
    ASSERT_TRUE(failure) << errorMessage(*run).toStdString();
    // A public provider's failure stays a transfer error. The advice about starting a local server
    // would make no sense here.
    EXPECT_EQ(failure->kind(), HttpTransferError::Kind::connectionRefused);
    EXPECT_FALSE(failure->message().contains(apiKey));
    EXPECT_EQ(errorMessage(*run), "Could not connect to the server.");
}

TEST_F(SummaryServiceFixture, ALocalServerDroppingTheStreamGivesTheConnectionLostError)
{
    server.enqueue(HttpResponse::stream());
    const auto run = start(SummaryProvider::local, std::nullopt);
    ASSERT_TRUE(server.waitForRequests(1));
    server.sendChunk(0, chatChunk("Part"));
    // The text has to arrive first: this is about losing a server that did answer, not about
    // failing to reach one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->partials.size() == 1; }, 60'000));
    server.abortResponse(0);

    ASSERT_TRUE(finish(*run));
    const std::optional<HttpTransferError> failure = errorOf<HttpTransferError>(*run);
    ASSERT_TRUE(failure) << errorMessage(*run).toStdString();
    EXPECT_EQ(failure->kind(), HttpTransferError::Kind::connectionLost);
    // The server was reached, so the advice to check that it is running would mislead. The
    // transfer error is passed on instead.
    EXPECT_FALSE(errorMessage(*run).startsWith("Couldn't reach"));
    EXPECT_EQ(errorMessage(*run), "The network connection was lost.");
}

} // namespace
