#pragma once

#include "library/SummaryProvider.h"
#include "services/summary/SummaryConfiguration.h"
#include "services/summary/SummaryChatChunk.h"
#include "platform/WorkProgress.h"
#include "services/summary/SummaryRequest.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>
#include <stop_token>

class AppSettings;
class HttpLineStream;
class HttpTransferError;
class QNetworkAccessManager;

/// OpenAI-style chat completions as OpenAI, Gemini, OpenRouter and the
/// user's local server speak them: one streamed request with a system and a
/// user message, its "data:" chunks read line by line. The local server's
/// address is read from the settings at each request.
///
/// Failures are thrown as SummaryServiceError, HttpTransferError or
/// CancellationError. A key goes only into the "Authorization" header of a
/// public provider, never to the local server.
class ChatCompletionsClient
{
public:
    /// What one request streamed.
    struct Result {
        QString text;
        std::optional<QString> finishReason;
    };

    ChatCompletionsClient(QNetworkAccessManager& network, const AppSettings& settings,
                          const SummaryConfiguration& configuration);

    /// One request with `prompt` as its user message; "max_tokens" only with a limit.
    QCoro::Task<Result> stream(SummaryProvider provider, QString model, std::optional<QString> apiKey,
                               QString systemPrompt, QString prompt, std::optional<int> maxTokens,
                               TextSink onText, std::stop_token token);

    /// The summary text of a single-pass or merge request, or the error its
    /// finish reason stands for.
    static QString checkFinishReason(const Result& result);

private:
    QUrl endpoint(SummaryProvider provider) const;
    QCoro::Task<> open(HttpLineStream& stream, SummaryProvider provider) const;
    void mapLocalServerError(const HttpTransferError& error, SummaryProvider provider) const;
    /// False once the stream's "[DONE]" line has come.
    static bool parseLine(const QByteArray& line, Result& state, const TextSink& onText,
                          const std::optional<QString>& apiKey);

    QNetworkAccessManager& m_network;
    const AppSettings& m_settings;
    const SummaryConfiguration& m_configuration;
};
