#include "services/summary/ChatCompletionsClient.h"

#include "library/AppSettings.h"
#include "platform/HttpLineStream.h"
#include "platform/HttpTransferError.h"
#include "services/summary/SummaryHttp.h"
#include "services/summary/SummaryServiceError.h"

#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

ChatCompletionsClient::ChatCompletionsClient(QNetworkAccessManager& network, const AppSettings& settings,
                                             const SummaryConfiguration& configuration)
    : m_network(network)
    , m_settings(settings)
    , m_configuration(configuration)
{
}

QCoro::Task<ChatCompletionsClient::Result> ChatCompletionsClient::stream(
    SummaryProvider provider, QString model, std::optional<QString> apiKey, QString systemPrompt, QString prompt,
    std::optional<int> maxTokens, TextSink onText, std::stop_token token)
{
    QNetworkRequest request = SummaryHttp::request(endpoint(provider), m_configuration.transferTimeout);
    request.setRawHeader("Content-Type", SummaryHttp::jsonContentType);
    // The local server has no key of its own, so no provider's key goes there.
    if (provider != SummaryProvider::local && SummaryHttp::hasKey(apiKey))
        request.setRawHeader("Authorization", "Bearer " + apiKey->toUtf8());
    if (provider == SummaryProvider::openrouter)
        request.setRawHeader("X-Title", "Skimwell");
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}},
    };
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("stream"), true},
        {QStringLiteral("messages"), messages},
    };
    if (maxTokens)
        body.insert(QStringLiteral("max_tokens"), *maxTokens);

    HttpLineStream stream(m_network, request, "POST", SummaryHttp::compactJson(body), token);
    co_await open(stream, provider);
    co_await SummaryHttp::checkHTTPResponse(stream, apiKey);
    Result result;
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
    co_return result;
}

QUrl ChatCompletionsClient::endpoint(SummaryProvider provider) const
{
    switch (provider) {
    case SummaryProvider::openai:
        return SummaryHttp::underBase(m_configuration.openAIBaseUrl, QStringLiteral("/v1/chat/completions"));
    case SummaryProvider::gemini:
        return SummaryHttp::underBase(m_configuration.geminiBaseUrl, QStringLiteral("/v1beta/openai/chat/completions"));
    case SummaryProvider::openrouter:
        return SummaryHttp::underBase(m_configuration.openRouterBaseUrl, QStringLiteral("/api/v1/chat/completions"));
    case SummaryProvider::local:
        if (std::optional<QUrl> endpoint = m_settings.localServerEndpoint(QStringLiteral("chat/completions")))
            return *endpoint;
        throw SummaryServiceError::invalidLocalServerURL(m_settings.localServerURL());
    case SummaryProvider::claude:
    case SummaryProvider::builtin:
        break;
    }
    throw std::invalid_argument("The provider is not reached through chat completions.");
}

QCoro::Task<> ChatCompletionsClient::open(HttpLineStream& stream, SummaryProvider provider) const
{
    try {
        co_await stream.waitForHead();
    } catch (const HttpTransferError& error) {
        mapLocalServerError(error, provider);
        throw;
    }
}

void ChatCompletionsClient::mapLocalServerError(const HttpTransferError& error, SummaryProvider provider) const
{
    if (provider != SummaryProvider::local)
        return;
    switch (error.kind()) {
    case HttpTransferError::Kind::connectionRefused:
    case HttpTransferError::Kind::hostNotFound:
    case HttpTransferError::Kind::connectionLost:
    case HttpTransferError::Kind::timedOut:
        throw SummaryServiceError::localServerUnreachable(m_settings.localServerURL());
    case HttpTransferError::Kind::other:
        break;
    }
}

bool ChatCompletionsClient::parseLine(const QByteArray& line, Result& state,
                                      const TextSink& onText,
                                      const std::optional<QString>& apiKey)
{
    if (!line.startsWith("data: "))
        return true;
    const QByteArray payload = line.sliced(6);
    if (payload == "[DONE]")
        return false;
    const std::optional<SummaryChatChunk> chunk = SummaryChatChunk::decode(payload);
    if (!chunk)
        return true;
    if (chunk->error) {
        const QString message = chunk->error->message.value_or(QStringLiteral("unknown API error"));
        throw SummaryServiceError::streamError(SummaryHttp::withoutKey(message, apiKey));
    }
    if (chunk->choices && !chunk->choices->isEmpty()) {
        const SummaryChatChunk::Choice& choice = chunk->choices->first();
        if (choice.delta && choice.delta->content && !choice.delta->content->isEmpty()) {
            state.text += *choice.delta->content;
            report(onText, state.text);
        }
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
    return result.text;
}
