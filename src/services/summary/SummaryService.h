#pragma once

#include "services/summary/AnthropicMessagesClient.h"
#include "services/summary/ChatCompletionsClient.h"
#include "services/summary/SummaryConfiguration.h"

#include <QNetworkAccessManager>
#include <QObject>

/// The summary providers reached over HTTP, each a TextGenerator over one
/// network access: Anthropic's Messages API for `claude`, OpenAI-style chat
/// completions for `openai`, `gemini`, `openrouter` and the user's `local`
/// server. Which one a summary uses is the caller's choice; the summary
/// itself is the Summarizer's.
///
/// Lives on the main thread. Failures are thrown as SummaryServiceError,
/// HttpTransferError (a transfer that failed below HTTP) or CancellationError.
/// An API key goes only into its own provider's request header; it never
/// appears in an error message (a reply that echoes it has it removed).
class SummaryService : public QObject
{
    Q_OBJECT

public:
    using Configuration = SummaryConfiguration;

    explicit SummaryService(Configuration configuration = {}, QObject* parent = nullptr);
    ~SummaryService() override;

    TextGenerator& anthropic() { return m_anthropic; }
    TextGenerator& openAI() { return m_openAI; }
    TextGenerator& gemini() { return m_gemini; }
    TextGenerator& openRouter() { return m_openRouter; }
    TextGenerator& localServer() { return m_localServer; }

private:
    Configuration m_configuration;
    QNetworkAccessManager m_network;
    AnthropicMessagesClient m_anthropic;
    ChatCompletionsClient m_openAI;
    ChatCompletionsClient m_gemini;
    ChatCompletionsClient m_openRouter;
    ChatCompletionsClient m_localServer;
};
