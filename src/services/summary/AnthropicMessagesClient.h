#pragma once

#include "services/summary/SummarySSEEvent.h"
#include "services/summary/TextGenerator.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

/// Anthropic's Messages API as a TextGenerator: one streamed request per
/// text, its server-sent events read line by line. The text so far is handed
/// on as it grows; the stream counts only when "message_stop" has come. A
/// transcript is never split for it.
///
/// Failures are thrown as SummaryServiceError, HttpTransferError or
/// CancellationError. The key goes only into the "x-api-key" header.
class AnthropicMessagesClient : public TextGenerator
{
public:
    AnthropicMessagesClient(QNetworkAccessManager& network, QString baseUrl, std::chrono::milliseconds transferTimeout);

    bool writesInParts() const override { return false; }
    /// Fails with missingAPIKey when there is no key.
    QCoro::Task<> ready(TextModel model, ProgressHandler onProgress, std::stop_token token) override;
    QCoro::Task<QString> generate(TextModel model, TextPrompt prompt, TextSink onText,
                                  std::stop_token token) override;

private:
    struct State {
        QString text;
        std::optional<QString> stopReason;
        bool ended = false; ///< "message_stop" has come
    };

    /// The model's key; fails with missingAPIKey when there is none.
    static QString keyOf(const TextModel& model);
    static void parseLine(const QByteArray& line, State& state, const TextSink& onText,
                          const std::optional<QString>& apiKey);
    static QString result(const State& state, TextLength length);

    QNetworkAccessManager& m_network;
    QString m_baseUrl;
    std::chrono::milliseconds m_transferTimeout;
};
