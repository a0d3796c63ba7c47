/*
 * Sends one prompt as a streamed POST and rebuilds the answer from the event lines that come back.
 * generate() checks the key, sends the request and has the response head checked, then gives each
 * line to parseLine(). That gathers the text, the stop reason and the end mark in a State that
 * belongs to the one call. Only when the stream has ended does result() decide whether the text
 * counts.
 */
#include "services/summary/AnthropicMessagesClient.h"

#include "platform/net/HttpLineStream.h"
#include "services/summary/SummaryHttp.h"
#include "services/summary/SummaryPrompts.h"
#include "services/summary/SummaryServiceError.h"

#include <QJsonArray>
#include <QJsonObject>

AnthropicMessagesClient::AnthropicMessagesClient(QNetworkAccessManager& network, QString baseUrl,
                                                 std::chrono::milliseconds transferTimeout)
    : m_network(network)
    , m_baseUrl(std::move(baseUrl))
    , m_transferTimeout(transferTimeout)
{
}

QString AnthropicMessagesClient::keyOf(const TextModel& model)
{
    if (!SummaryHttp::hasKey(model.apiKey))
        throw SummaryServiceError::missingAPIKey(QStringLiteral("Anthropic"));
    return *model.apiKey;
}

QCoro::Task<> AnthropicMessagesClient::ready(TextModel model, ProgressHandler, std::stop_token)
{
    // Called for its exception alone: a missing key fails here, before a request is made.
    keyOf(model);
    co_return;
}

QCoro::Task<QString> AnthropicMessagesClient::generate(TextModel model, TextPrompt prompt, TextSink onText,
                                                       std::stop_token token)
{
    // Checked again, so generate() does not depend on an earlier ready().
    const QString key = keyOf(model);
    // Refers into `model`, which the coroutine holds by value, so it stays valid across the awaits
    // below.
    const std::optional<QString>& apiKey = model.apiKey;
    QNetworkRequest request =
        SummaryHttp::request(SummaryHttp::underBase(m_baseUrl, QStringLiteral("/v1/messages")), m_transferTimeout);
    request.setRawHeader("content-type", SummaryHttp::jsonContentType);
    request.setRawHeader("x-api-key", key.toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    const QJsonObject message{
        {QStringLiteral("role"), QStringLiteral("user")},
        {QStringLiteral("content"), prompt.user},
    };
    // The Messages API takes the system prompt as a field of its own, not as a message, and
    // requires "max_tokens", so a limit goes with summaries and notes alike.
    const QJsonObject body{
        {QStringLiteral("model"), model.name},
        {QStringLiteral("max_tokens"), SummaryPrompts::maxTokens(prompt.length)},
        {QStringLiteral("stream"), true},
        {QStringLiteral("system"), prompt.system},
        {QStringLiteral("messages"), QJsonArray{message}},
    };

    HttpLineStream stream(m_network, request, "POST", SummaryHttp::compactJson(body), token);
    co_await stream.waitForHead();
    co_await SummaryHttp::checkHTTPResponse(stream, apiKey);
    State state;
    // Runs until the stream has no more lines; "message_stop" only sets a mark and does not leave
    // the loop.
    while (true) {
        const std::optional<QByteArray> line = co_await stream.nextLine();
        if (!line)
            break;
        parseLine(*line, state, onText, apiKey);
    }
    co_return result(state, prompt.length);
}

void AnthropicMessagesClient::parseLine(const QByteArray& line, State& state, const TextSink& onText,
                                        const std::optional<QString>& apiKey)
{
    if (!line.startsWith("data: "))
        return; // event names, comments, blank lines
    // "data: " is six bytes long, so for `data: {"type":"message_stop"}` the decoder gets the text
    // from the brace on.
    const std::optional<SummarySSEEvent> event = SummarySSEEvent::decode(line.sliced(6));
    if (!event)
        return;
    if (event->type == u"content_block_delta") {
        if (event->delta && event->delta->type == u"text_delta" && event->delta->text) {
            // The sink gets the whole text each time, not the piece: deltas "Hel" and "lo" are
            // reported as "Hel", then "Hello".
            state.text += *event->delta->text;
            report(onText, state.text);
        }
    } else if (event->type == u"message_delta") {
        // A delta without a reason leaves an earlier reason in place.
        if (event->delta && event->delta->stopReason)
            state.stopReason = event->delta->stopReason;
    } else if (event->type == u"message_stop") {
        state.ended = true;
    } else if (event->type == u"error") {
        const QString message = event->error && event->error->message ? *event->error->message
                                                                       : QStringLiteral("unknown API error");
        // The message comes from the server and ends up in an error text, so the key is taken out
        // first.
        throw SummaryServiceError::streamError(SummaryHttp::withoutKey(message, apiKey));
    }
}

// Notes cut off at their limit are used as they are.
QString AnthropicMessagesClient::result(const State& state, TextLength length)
{
    // The stop reasons are tested before the end mark, so a stream that named its reason and then
    // broke off reports that reason and not just "incomplete". A missing reason equals none of
    // these strings.
    if (state.stopReason == u"refusal")
        throw SummaryServiceError::refused();
    if (state.stopReason == u"max_tokens" && length == TextLength::summary)
        throw SummaryServiceError::truncated();
    if (!state.ended)
        throw SummaryServiceError::incomplete();
    return state.text;
}
