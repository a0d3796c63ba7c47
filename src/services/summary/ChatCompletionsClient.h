#pragma once

#include "library/settings/SummaryProvider.h"
#include "services/summary/SummaryChatChunk.h"
#include "services/summary/SummaryConfiguration.h"
#include "services/summary/TextGenerator.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>
#include <stop_token>

class HttpLineStream;
class HttpTransferError;
class QNetworkAccessManager;

/// OpenAI-style chat completions as a TextGenerator for one of the
/// providers that speak them (OpenAI, Gemini, OpenRouter, the user's local
/// server): one streamed request with a system and a user message per text,
/// its "data:" chunks read line by line. Only the local server's small
/// context has long transcripts written in parts.
///
/// Failures are thrown as SummaryServiceError, HttpTransferError or
/// CancellationError. A key goes only into the "Authorization" header of a
/// public provider, never to the local server.
class ChatCompletionsClient : public TextGenerator
{
public:
    /// What one request streamed.
    struct Result {
        QString text;
        std::optional<QString> finishReason;
    };

    /// `provider` is one of openai, gemini, openrouter and local.
    ChatCompletionsClient(QNetworkAccessManager& network, SummaryProvider provider,
                          const SummaryConfiguration& configuration);

    bool writesInParts() const override { return m_provider == SummaryProvider::local; }
    /// Fails with missingAPIKey for a public provider without a key, with
    /// missingLocalModel for the local server without a model.
    QCoro::Task<> ready(TextModel model, ProgressHandler onProgress, std::stop_token token) override;
    /// "max_tokens" goes with notes, and with a summary for OpenRouter and
    /// the local server.
    QCoro::Task<QString> generate(TextModel model, TextPrompt prompt, TextSink onText,
                                  std::stop_token token) override;

    /// The text of a summary, or the error its finish reason stands for.
    static QString checkFinishReason(const Result& result);

private:
    std::optional<int> maxTokens(TextLength length) const;
    QUrl endpoint(const TextModel& model) const;
    QCoro::Task<> open(HttpLineStream& stream, const TextModel& model) const;
    void mapLocalServerError(const HttpTransferError& error, const TextModel& model) const;
    /// False once the stream's "[DONE]" line has come.
    static bool parseLine(const QByteArray& line, Result& state, const TextSink& onText,
                          const std::optional<QString>& apiKey);

    QNetworkAccessManager& m_network;
    SummaryProvider m_provider;
    const SummaryConfiguration& m_configuration;
};
