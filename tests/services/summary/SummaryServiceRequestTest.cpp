/*
 * Checks what the service sends to each provider and when it refuses to send at all. The first
 * half queues a short reply, runs a summary and takes the recorded request apart: path, headers,
 * the place of the API key and the JSON body. The second half starts runs with a missing key,
 * model or usable address and expects a readable error with no request on the server. Both are
 * driven by tables of cases, with single tests for the local server's address and its missing key.
 */
#include "services/summary/SummaryServiceFixture.h"

#include "services/summary/SummaryServiceError.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <ostream>

namespace {

using namespace SummaryStreams;

// Long and distinctive, so that finding it in a header, body or log line can't be a coincidence.
const QString apiKey = QStringLiteral("sk-test-4f9a1c2e7b");

struct ProviderCase {
    const char* name;
    SummaryProvider provider;
    const char* path;
    const char* keyHeader; ///< the one header that carries the key; none for the local server
    // The complete header value, including the "Bearer " prefix where the provider uses one.
    QByteArray keyValue;
    // Without a value the body must not contain `max_tokens` at all.
    std::optional<int> maxTokens;

    friend void PrintTo(const ProviderCase& value, std::ostream* out) { *out << value.name; }
};

class SummaryServiceRequestTest : public SummaryServiceFixture, public ::testing::WithParamInterface<ProviderCase>
{};

TEST_P(SummaryServiceRequestTest, SendsTheProvidersRequestAndStreamsItsText)
{
    const ProviderCase& provider = GetParam();
    const bool anthropic = provider.provider == SummaryProvider::claude;
    server.enqueue(HttpResponse::chunked({anthropic ? anthropicReply({"Hel", "lo"}) : chatReply({"Hel", "lo"})}));

    // Created before the run starts, so that the lines logged while it runs are captured.
    LogCapture logs;
    const auto run = start(provider.provider, apiKey);
    ASSERT_TRUE(finish(*run));
    ASSERT_EQ(errorMessage(*run), "");
    EXPECT_EQ(run->text, "Hello");
    EXPECT_EQ(run->partials, (QStringList{"Hel", "Hello"}));
    EXPECT_TRUE(run->statuses.isEmpty());

    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, provider.path);
    EXPECT_EQ(request.header("content-type"), "application/json");

    // The key travels in its own header and nowhere else.
    for (const auto& [name, value] : request.headers) {
        // Header names are compared without regard to case, as HTTP requires. A null `keyHeader`
        // makes this false for every header, so the key may then appear in none.
        const bool isKeyHeader = provider.keyHeader && name.compare(provider.keyHeader, Qt::CaseInsensitive) == 0;
        // Works in both directions: the key header must contain the key and every other header
        // must not.
        EXPECT_EQ(value.contains(apiKey.toUtf8()), isKeyHeader) << name.constData();
        if (isKeyHeader)
            EXPECT_EQ(value, provider.keyValue);
    }
    if (!provider.keyHeader)
        EXPECT_EQ(request.header("authorization"), "");
    EXPECT_FALSE(request.body.contains(apiKey.toUtf8()));
    EXPECT_EQ(request.header("x-title"), provider.provider == SummaryProvider::openrouter ? "Skimwell" : "");
    EXPECT_EQ(request.header("anthropic-version"), anthropic ? "2023-06-01" : "");
    for (const LogCapture::Line& line : logs.lines())
        EXPECT_FALSE(line.text.contains(apiKey));

    const QJsonObject body = requestBody(0);
    // The user message is the instructions, then the marker, then the transcript. Both formats
    // below must carry exactly this text.
    const QString userMessage = SummaryPrompts::userPrompt(settings, "Talk") + SummaryPrompts::transcriptMarker()
        + SummaryPrompts::transcriptText(shortTranscript());
    EXPECT_EQ(body.value("model").toString(), "test-model");
    EXPECT_EQ(body.value("stream"), QJsonValue(true));
    EXPECT_EQ(body.contains("max_tokens"), provider.maxTokens.has_value());
    if (provider.maxTokens)
        EXPECT_EQ(body.value("max_tokens"), QJsonValue(*provider.maxTokens));
    if (anthropic) {
        // QJsonObject returns its keys sorted, so the list is alphabetical. Comparing all of them
        // makes an unexpected extra field fail too.
        EXPECT_EQ(body.keys(), (QStringList{"max_tokens", "messages", "model", "stream", "system"}));
        EXPECT_EQ(body.value("system").toString(), SummaryPrompts::systemPrompt(settings));
        EXPECT_EQ(body.value("messages").toArray(), (QJsonArray{QJsonObject{{"role", "user"}, {"content", userMessage}}}));
    } else {
        // The chat format has no separate `system` field, so the system prompt goes in as the
        // first message.
        EXPECT_EQ(body.value("messages").toArray(),
                  (QJsonArray{QJsonObject{{"role", "system"}, {"content", SummaryPrompts::systemPrompt(settings)}},
                              QJsonObject{{"role", "user"}, {"content", userMessage}}}));
    }
}

// The four providers with a key differ in path and header, and two of them expect no token limit.
// The local case is given a key as well, to show that it is dropped.
INSTANTIATE_TEST_SUITE_P(
    Providers, SummaryServiceRequestTest,
    ::testing::Values(
        ProviderCase{"Claude", SummaryProvider::claude, "/v1/messages", "x-api-key", apiKey.toUtf8(), 25000},
        ProviderCase{"OpenAI", SummaryProvider::openai, "/v1/chat/completions", "authorization",
                     "Bearer " + apiKey.toUtf8(), std::nullopt},
        ProviderCase{"Gemini", SummaryProvider::gemini, "/v1beta/openai/chat/completions", "authorization",
                     "Bearer " + apiKey.toUtf8(), std::nullopt},
        ProviderCase{"OpenRouter", SummaryProvider::openrouter, "/api/v1/chat/completions", "authorization",
                     "Bearer " + apiKey.toUtf8(), 25000},
        // A key handed to the local server's request goes nowhere.
        ProviderCase{"Local", SummaryProvider::local, "/v1/chat/completions", nullptr, {}, 25000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SummaryServiceFixture, ALocalRequestWithoutKeyHasNoAuthorization)
{
    server.enqueue(HttpResponse::chunked({chatReply({"ok"})}));
    const auto run = start(SummaryProvider::local, std::nullopt);
    ASSERT_TRUE(finish(*run));
    EXPECT_EQ(run->text, "ok");
    EXPECT_EQ(server.requests().at(0).header("authorization"), "");
}

TEST_F(SummaryServiceFixture, AStoredLocalServerAddressIsTrimmedOfSpacesAndSlashes)
{
    settings.setLocalServerURL("  " + server.url("/api/").toString() + "/ \n");
    server.enqueue(HttpResponse::chunked({chatReply({"ok"})}));
    const auto run = start(SummaryProvider::local, std::nullopt);
    ASSERT_TRUE(finish(*run));
    EXPECT_EQ(run->text, "ok");
    EXPECT_EQ(server.requests().at(0).path, "/api/chat/completions");
}

// --- Failing before anything is sent ---

struct RefusalCase {
    const char* name;
    SummaryProvider provider;
    std::optional<QString> key;
    QString model;
    QString storedServerURL; ///< empty: the loopback server
    QString message;

    friend void PrintTo(const RefusalCase& value, std::ostream* out) { *out << value.name; }
};

class SummaryServiceRefusalTest : public SummaryServiceFixture, public ::testing::WithParamInterface<RefusalCase>
{};

TEST_P(SummaryServiceRefusalTest, FailsWithItsMessageAndSendsNothing)
{
    const RefusalCase& refusal = GetParam();
    // Otherwise the address set up by the fixture stays in place.
    if (!refusal.storedServerURL.isEmpty())
        settings.setLocalServerURL(refusal.storedServerURL);
    const auto run = start(refusal.provider, refusal.key, shortTranscript(), refusal.model);
    ASSERT_TRUE(finish(*run));
    ASSERT_TRUE(errorOf<SummaryServiceError>(*run));
    EXPECT_EQ(errorMessage(*run), refusal.message);
    // The refusal has to come before any network use, not as an answer from the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

// LocalWithoutModel also has an address without a scheme, yet expects the message about the model,
// so the model is checked first. The last case has blanks around its address, and the message
// quotes it without them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryServiceRefusalTest,
    ::testing::Values(
        RefusalCase{"OpenAIWithoutKey", SummaryProvider::openai, std::nullopt, "m", {},
                    "Add your OpenAI API key in Settings."},
        RefusalCase{"ClaudeWithoutKey", SummaryProvider::claude, std::nullopt, "m", {},
                    "Add your Anthropic API key in Settings."},
        RefusalCase{"GeminiWithEmptyKey", SummaryProvider::gemini, QString(""), "m", {},
                    "Add your Gemini (Google) API key in Settings."},
        RefusalCase{"OpenRouterWithoutKey", SummaryProvider::openrouter, std::nullopt, "m", {},
                    "Add your OpenRouter API key in Settings."},
        RefusalCase{"LocalWithoutModel", SummaryProvider::local, std::nullopt, "", "no scheme here",
                    "Choose a local model in Settings first."},
        RefusalCase{"LocalAddressWithoutScheme", SummaryProvider::local, std::nullopt, "llama3",
                    " 127.0.0.1:11434/v1 ",
                    QString::fromUtf8("“127.0.0.1:11434/v1” isn't a valid server URL — fix it in Settings.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SummaryServiceFixture, AServerAddressThatIsNotHttpGivesNoHttpResponse)
{
    // The address has a scheme, so it is not turned down as an invalid URL like the case above. It
    // fails later, for want of an HTTP response.
    settings.setLocalServerURL("ftp://127.0.0.1/v1");
    const auto run = start(SummaryProvider::local, std::nullopt);
    ASSERT_TRUE(finish(*run));
    ASSERT_TRUE(errorOf<SummaryServiceError>(*run));
    EXPECT_EQ(errorMessage(*run), "Stream error: no HTTP response");
}

} // namespace
