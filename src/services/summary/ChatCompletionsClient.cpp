/*
 * Sends one prompt as a streamed chat completion to the provider the client was made for, and
 * gathers the answer from its chunks. generate() picks the address and token limit by provider,
 * opens the stream, has the response checked and feeds the lines to parseLine() until it returns
 * false or the lines run out. The text and finish reason collect in a Result local to the call,
 * and for a summary checkFinishReason() has the last word.
 */
#include "services/summary/ChatCompletionsClient.h"

#include "platform/net/HttpLineStream.h"
#include "platform/net/HttpTransferError.h"
#include "services/summary/SummaryHttp.h"
#include "services/summary/SummaryPrompts.h"
#include "services/summary/SummaryServiceError.h"

#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

// The network manager and the configuration are kept as references, so both must outlive the
// client.
ChatCompletionsClient::ChatCompletionsClient(QNetworkAccessManager& network, SummaryProvider provider,
                                             const SummaryConfiguration& configuration)
    : m_network(network)
    , m_provider(provider)
    , m_configuration(configuration)
{
}

QCoro::Task<> ChatCompletionsClient::ready(TextModel model, ProgressHandler, std::stop_token)
{
    // The local server needs a model name but no key; for the other providers only the key is
    // checked.
    if (m_provider == SummaryProvider::local) {
        if (model.name.isEmpty())
            throw SummaryServiceError::missingLocalModel();
    } else if (!SummaryHttp::hasKey(model.apiKey)) {
        throw SummaryServiceError::missingAPIKey(displayName(m_provider));
    }
    co_return;
}

QCoro::Task<QString> ChatCompletionsClient::generate(TextModel model, TextPrompt prompt, TextSink onText,
                                                     std::stop_token token)
{
    // Points into the coroutine's own copy of the model, so it holds across the awaits.
    const std::optional<QString>& apiKey = model.apiKey;
    QNetworkRequest request = SummaryHttp::request(endpoint(model), m_configuration.transferTimeout);
    request.setRawHeader("Content-Type", SummaryHttp::jsonContentType);
    // The local server has no key of its own, so no provider's key goes there.
    if (m_provider != SummaryProvider::local && SummaryHttp::hasKey(apiKey))
        request.setRawHeader("Authorization", "Bearer " + apiKey->toUtf8());
    if (m_provider == SummaryProvider::openrouter)
        request.setRawHeader("X-Title", "Skimwell");
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), prompt.system}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt.user}},
    };
    QJsonObject body{
        {QStringLiteral("model"), model.name},
        {QStringLiteral("stream"), true},
        {QStringLiteral("messages"), messages},
    };
    // Without a limit the field is left out of the body altogether.
    if (const std::optional<int> limit = maxTokens(prompt.length))
        body.insert(QStringLiteral("max_tokens"), *limit);

    HttpLineStream stream(m_network, request, "POST", SummaryHttp::compactJson(body), token);
    co_await open(stream, model);
    co_await SummaryHttp::checkHTTPResponse(stream, apiKey);
    Result result;
    // Stays false when the lines run out before "[DONE]"; the check after the loop relies on
    // telling these two endings apart.
    bool done = false;
    while (!done) {
        const std::optional<QByteArray> line = co_await stream.nextLine();
        if (!line)
            break;
        done = !parseLine(*line, result, onText, apiKey);
    }
    // Without "[DONE]" or a finish reason the text may stop anywhere.
    if (!done && !result.finishReason)
        throw SummaryServiceError::incomplete();
    // Notes cut off at their limit are used as they are.
    if (prompt.length == TextLength::notes)
        co_return result.text;
    co_return checkFinishReason(result);
}

// For OpenAI, a summary gives nullopt and notes give the notes limit; for OpenRouter both lengths
// give a limit.
std::optional<int> ChatCompletionsClient::maxTokens(TextLength length) const
{
    const bool summaryHasLimit = m_provider == SummaryProvider::openrouter || m_provider == SummaryProvider::local;
    if (length == TextLength::summary && !summaryHasLimit)
        return std::nullopt;
    return SummaryPrompts::maxTokens(length);
}

QUrl ChatCompletionsClient::endpoint(const TextModel& model) const
{
    switch (m_provider) {
    case SummaryProvider::openai:
        return SummaryHttp::underBase(m_configuration.openAIBaseUrl, QStringLiteral("/v1/chat/completions"));
    case SummaryProvider::gemini:
        return SummaryHttp::underBase(m_configuration.geminiBaseUrl, QStringLiteral("/v1beta/openai/chat/completions"));
    case SummaryProvider::openrouter:
        return SummaryHttp::underBase(m_configuration.openRouterBaseUrl, QStringLiteral("/api/v1/chat/completions"));
    case SummaryProvider::local:
        // The address was worked out beforehand and is absent when there is no usable one; the
        // error then carries the server address as the model holds it.
        if (model.localChatEndpoint)
            return *model.localChatEndpoint;
        throw SummaryServiceError::invalidLocalServerURL(model.localServerURL);
    // These two have no chat completions address here, so they leave the switch and meet the
    // exception below.
    case SummaryProvider::claude:
    case SummaryProvider::builtin:
        break;
    }
    throw std::invalid_argument("The provider is not reached through chat completions.");
}

// Only the wait for the response head is covered: a connection lost later, while lines are read,
// reaches the caller as the plain HttpTransferError.
QCoro::Task<> ChatCompletionsClient::open(HttpLineStream& stream, const TextModel& model) const
{
    try {
        co_await stream.waitForHead();
    } catch (const HttpTransferError& error) {
        // Either throws an error of its own, which replaces this one, or returns, and then the
        // original is rethrown unchanged.
        mapLocalServerError(error, model);
        throw;
    }
}

void ChatCompletionsClient::mapLocalServerError(const HttpTransferError& error, const TextModel& model) const
{
    if (m_provider != SummaryProvider::local)
        return;
    // A refused, unknown, lost or timed-out connection all tell the user the same thing: the local
    // server cannot be reached. Other kinds return to open().
    switch (error.kind()) {
    case HttpTransferError::Kind::connectionRefused:
    case HttpTransferError::Kind::hostNotFound:
    case HttpTransferError::Kind::connectionLost:
    case HttpTransferError::Kind::timedOut:
        throw SummaryServiceError::localServerUnreachable(model.localServerURL);
    case HttpTransferError::Kind::other:
        break;
    }
}

// Returns true for lines it skips as well, so a blank line or an undecodable chunk does not end
// the reading.
bool ChatCompletionsClient::parseLine(const QByteArray& line, Result& state, const TextSink& onText,
                                      const std::optional<QString>& apiKey)
{
    if (!line.startsWith("data: "))
        return true;
    const QByteArray payload = line.sliced(6);
    // The end mark is plain text and not JSON, so it has to be caught before decoding.
    if (payload == "[DONE]")
        return false;
    const std::optional<SummaryChatChunk> chunk = SummaryChatChunk::decode(payload);
    if (!chunk)
        return true;
    // An error can arrive inside a stream whose HTTP status was fine. It ends the call even if
    // text has already been reported, and the key is removed from the server's wording.
    if (chunk->error) {
        const QString message = chunk->error->message.value_or(QStringLiteral("unknown API error"));
        throw SummaryServiceError::streamError(SummaryHttp::withoutKey(message, apiKey));
    }
    // Only the first choice is read; a chunk with an empty list adds nothing.
    if (chunk->choices && !chunk->choices->isEmpty()) {
        const SummaryChatChunk::Choice& choice = chunk->choices->first();
        // Empty content is passed over, so the sink is not called again with unchanged text.
        if (choice.delta && choice.delta->content && !choice.delta->content->isEmpty()) {
            state.text += *choice.delta->content;
            report(onText, state.text);
        }
        // Reading goes on after a finish reason, up to "[DONE]" or the end of the lines.
        if (choice.finishReason)
            state.finishReason = choice.finishReason;
    }
    return true;
}

QString ChatCompletionsClient::checkFinishReason(const Result& result)
{
    if (result.finishReason == u"length")
        throw SummaryServiceError::truncated();
    if (result.finishReason == u"content_filter")
        throw SummaryServiceError::refused();
    if (result.finishReason == u"error")
        throw SummaryServiceError::streamError(QStringLiteral("the provider ended the stream with an error"));
    // Any other reason counts as a normal end, and so does none at all, which is possible when
    // "[DONE]" came without one.
    return result.text;
}
