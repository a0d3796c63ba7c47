#pragma once

#include "services/summary/AnthropicMessagesClient.h"
#include "services/summary/ChatCompletionsClient.h"
#include "services/summary/SummaryConfiguration.h"
#include "services/summary/Summarizer.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <stop_token>

class AppSettings;

/// Writes an item's summary through a provider reached over HTTP: Anthropic's
/// Messages API for `claude`, OpenAI-style chat completions for `openai`,
/// `gemini`, `openrouter` and the user's `local` server. The answer streams in
/// and the text so far is handed on as it grows. A long transcript sent to the
/// local server is summarised as notes per part and a final merge. The texts
/// asked with and the split are SummaryPrompts'.
///
///     SummaryService service(settings);
///     QString text = co_await service.summarize(SummaryRequest{.title = title, .segments = segments,
///         .provider = provider, .model = model, .apiKey = key}, onProgress, onText, token);
///
/// Lives on the main thread. Failures are thrown as SummaryServiceError,
/// HttpTransferError (a transfer that failed below HTTP) or CancellationError.
/// An API key goes only into its own provider's request header; it never
/// appears in an error message (a reply that echoes it has it removed).
class SummaryService : public QObject, public Summarizer
{
    Q_OBJECT

public:
    using Configuration = SummaryConfiguration;

    /// Reads the local server's address, the prompt settings and the split
    /// setting from `settings` at each request.
    explicit SummaryService(const AppSettings& settings, QObject* parent = nullptr);
    SummaryService(const AppSettings& settings, Configuration configuration, QObject* parent = nullptr);
    ~SummaryService() override;

    /// See Summarizer; the request's provider is never builtin. Progress is
    /// reported between reads of the stream.
    QCoro::Task<QString> summarize(SummaryRequest request, ProgressHandler onProgress, TextSink onText,
                                   std::stop_token token) override;

private:
    QCoro::Task<QString> summarizeInOnePass(SummaryRequest request, TextSink onText, std::stop_token token);
    QCoro::Task<QString> summarizeInParts(SummaryRequest request, QList<QList<TranscriptSegment>> parts,
                                          ProgressHandler onProgress, TextSink onText, std::stop_token token);

    const AppSettings& m_settings;
    Configuration m_configuration;
    QNetworkAccessManager m_network;
    AnthropicMessagesClient m_anthropic;
    ChatCompletionsClient m_chat;
};
