#pragma once

#include "BuildSettings.h"
#include "library/SummaryProvider.h"
#include "library/TranscriptSegment.h"
#include "services/summary/SummaryChatChunk.h"
#include "services/summary/SummarySSEEvent.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class AppSettings;
class HttpLineStream;
class HttpTransferError;

/// Writes an item's summary through a provider reached over HTTP: Anthropic's
/// Messages API for `claude`, OpenAI-style chat completions for `openai`,
/// `gemini`, `openrouter` and the user's `local` server. The answer streams in
/// and the text so far is handed on as it grows. A long transcript sent to the
/// local server is summarised as notes per part and a final merge.
///
/// The static part holds the texts every summary is asked for with (also used
/// by the on-device summariser and the windows) and the rule that splits a
/// long transcript. They read three settings from the object they are given:
/// the saved prompt template, the summary language and whether long
/// transcripts are split.
///
/// Lives on the main thread. Failures are thrown as SummaryServiceError,
/// HttpTransferError (a transfer that failed below HTTP) or CancellationError.
/// An API key goes only into its own provider's request header; it never
/// appears in an error message (a reply that echoes it has it removed).
class SummaryService : public QObject
{
    Q_OBJECT

public:
    /// Where the public providers are reached; the defaults are the build's hosts.
    struct Configuration {
        QString anthropicBaseUrl = QString::fromUtf8(BuildSettings::anthropicBaseUrl);
        QString openAIBaseUrl = QString::fromUtf8(BuildSettings::openAIBaseUrl);
        QString geminiBaseUrl = QString::fromUtf8(BuildSettings::geminiBaseUrl);
        QString openRouterBaseUrl = QString::fromUtf8(BuildSettings::openRouterBaseUrl);
        /// A request fails when no data has moved for this long.
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(600);
    };

    /// Receives "Summarizing part i of n…" before each part, nothing before the merge.
    using StatusHandler = std::function<void(const std::optional<QString>&)>;
    /// Receives the whole text received so far of the request that becomes the summary.
    using PartialHandler = std::function<void(const QString&)>;

    using SSEEvent = SummarySSEEvent;
    using ChatChunk = SummaryChatChunk;

    /// What one chat-completions request streamed.
    struct ChatResult {
        QString text;
        std::optional<QString> finishReason;
    };

    /// Estimated tokens above which a long recording is split.
    static constexpr int singleCallTokenLimit = 16000;
    /// Estimated tokens aimed at per part.
    static constexpr int partTokenTarget = 13000;
    /// Only a transcript whose last segment ends later than this is split.
    static constexpr double longRecordingSeconds = 3600.0;
    /// Output-token limit of every part-notes request.
    static constexpr int partMaxTokens = 3000;
    /// Output-token limit of a single-pass or merge request that has one.
    static constexpr int summaryMaxTokens = 25000;

    /// Reads the local server's address, the prompt settings and the split
    /// setting from `settings` at each request.
    explicit SummaryService(const AppSettings& settings, QObject* parent = nullptr);
    SummaryService(const AppSettings& settings, Configuration configuration, QObject* parent = nullptr);
    ~SummaryService() override;

    // --- Prompts and the split of long transcripts ---

    /// The summary template used when the user has not saved one.
    static const QString& defaultPrompt();
    /// "\n\n---\nTRANSCRIPT\n---\n\n", between the user prompt and the transcript.
    static const QString& transcriptMarker();
    /// The sentence naming the language to write `noun` in: the summary
    /// language setting, or the transcript's own language without one.
    static QString languageInstruction(const AppSettings& settings, const QString& noun);
    /// The system text of every request.
    static QString systemPrompt(const AppSettings& settings);
    /// The saved template (else the default) with every "{title}" replaced by `title`.
    static QString userPrompt(const AppSettings& settings, const QString& title);
    /// One "[hh:mm:ss] text" line per segment, joined by "\n".
    static QString transcriptText(const QList<TranscriptSegment>& segments);
    /// What the detail pane copies: system prompt, user prompt, marker and `transcript` as given.
    static QString fullPrompt(const AppSettings& settings, const QString& title, const QString& transcript);
    /// The request for the notes of part `index` (from 1) of `count`; `text` is the part's transcript text.
    static QString partPrompt(const AppSettings& settings, int index, int count, const QString& text);
    /// The request that writes the summary from the notes of all parts.
    static QString mergePrompt(const AppSettings& settings, const QString& title, const QStringList& notes);
    /// UTF-8 bytes / 3.5, truncated.
    static int estimatedTokens(const QString& text);
    /// Whether a transcript is long enough to be summarised in parts (the
    /// split setting is not looked at).
    static bool shouldChunk(const QList<TranscriptSegment>& segments);
    /// The parts of a transcript to summarise in parts, or none for a single request.
    static std::optional<QList<QList<TranscriptSegment>>> chunks(const AppSettings& settings,
                                                                  const QList<TranscriptSegment>& segments);

    // --- Streaming ---

    /// The finished summary text (untrimmed, possibly empty). `provider` is
    /// never builtin. Both handlers are called on the main thread between
    /// reads of the stream.
    QCoro::Task<QString> summarize(QString title, QList<TranscriptSegment> segments, SummaryProvider provider,
                                   QString model, std::optional<QString> apiKey, StatusHandler onStatus,
                                   PartialHandler onPartial, std::stop_token token);

    /// The `claude` request and its stream; `transcript` is the transcript text.
    QCoro::Task<QString> streamAnthropic(QString title, QString transcript, QString model,
                                         std::optional<QString> apiKey, PartialHandler onPartial,
                                         std::stop_token token);

    /// One chat-completions request with `prompt` as its user message and its stream.
    QCoro::Task<ChatResult> streamChatCompletions(SummaryProvider provider, QString model,
                                                  std::optional<QString> apiKey, QString prompt,
                                                  std::optional<int> maxTokens, PartialHandler onPartial,
                                                  std::stop_token token);

    /// The summary text of a single-pass or merge request, or the error its
    /// finish reason stands for. A stream counts as whole only when the
    /// provider said it ended: Anthropic's "message_stop", a chat chunk with a
    /// finish reason or "[DONE]"; a body that stops before fails as incomplete.
    static QString checkFinishReason(const ChatResult& result);

private:
    struct AnthropicState {
        QString text;
        std::optional<QString> stopReason;
        bool ended = false; ///< "message_stop" has come
    };

    QCoro::Task<QString> summarizeInOnePass(SummaryProvider provider, QString title,
                                            QList<TranscriptSegment> segments, QString model,
                                            std::optional<QString> apiKey, PartialHandler onPartial,
                                            std::stop_token token);
    QCoro::Task<QString> summarizeInParts(QString title, QList<QList<TranscriptSegment>> parts, QString model,
                                          std::optional<QString> apiKey, StatusHandler onStatus,
                                          PartialHandler onPartial, std::stop_token token);

    QUrl chatEndpoint(SummaryProvider provider) const;
    QNetworkRequest makeRequest(const QUrl& url) const;
    QCoro::Task<> openChatStream(HttpLineStream& stream, SummaryProvider provider) const;
    static QCoro::Task<> checkHTTPResponse(HttpLineStream& stream, std::optional<QString> apiKey);
    static void parseAnthropicLine(const QByteArray& line, AnthropicState& state, const PartialHandler& onPartial,
                                   const std::optional<QString>& apiKey);
    /// False once the stream's "[DONE]" line has come.
    static bool parseChatChunkLine(const QByteArray& line, ChatResult& state, const PartialHandler& onPartial,
                                   const std::optional<QString>& apiKey);
    static QString anthropicResult(const AnthropicState& state);
    void mapLocalServerError(const HttpTransferError& error, SummaryProvider provider) const;
    /// `text` with every occurrence of the API key removed.
    static QString withoutKey(QString text, const std::optional<QString>& apiKey);

    const AppSettings& m_settings;
    Configuration m_configuration;
    QNetworkAccessManager m_network;
};
