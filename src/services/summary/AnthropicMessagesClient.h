#pragma once

#include "platform/WorkProgress.h"
#include "services/summary/SummaryRequest.h"
#include "services/summary/SummarySSEEvent.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

/// Anthropic's Messages API: one streamed request per summary, its
/// server-sent events read line by line. The text so far is handed on as it
/// grows; the stream counts only when "message_stop" has come.
///
/// Failures are thrown as SummaryServiceError, HttpTransferError or
/// CancellationError. The key goes only into the "x-api-key" header.
class AnthropicMessagesClient
{
public:
    AnthropicMessagesClient(QNetworkAccessManager& network, QString baseUrl, std::chrono::milliseconds transferTimeout);

    /// The summary text; fails with missingAPIKey before anything is sent when there is no key.
    QCoro::Task<QString> stream(QString systemPrompt, QString userMessage, QString model,
                                std::optional<QString> apiKey, TextSink onText,
                                std::stop_token token);

private:
    struct State {
        QString text;
        std::optional<QString> stopReason;
        bool ended = false; ///< "message_stop" has come
    };

    static void parseLine(const QByteArray& line, State& state, const TextSink& onText,
                          const std::optional<QString>& apiKey);
    static QString result(const State& state);

    QNetworkAccessManager& m_network;
    QString m_baseUrl;
    std::chrono::milliseconds m_transferTimeout;
};
