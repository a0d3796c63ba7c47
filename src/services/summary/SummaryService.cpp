#include "services/summary/SummaryService.h"

#include "library/AppSettings.h"
#include "platform/CancellationError.h"
#include "services/summary/SummaryHttp.h"
#include "services/summary/SummaryPrompts.h"
#include "services/summary/SummaryServiceError.h"

#include <stdexcept>

namespace {

void reportStatus(const ProgressHandler& onProgress, const std::optional<QString>& status)
{
    report(onProgress, WorkProgress::busy(status));
}

} // namespace

SummaryService::SummaryService(const AppSettings& settings, QObject* parent)
    : SummaryService(settings, Configuration{}, parent)
{
}

SummaryService::SummaryService(const AppSettings& settings, Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_configuration(std::move(configuration))
    , m_anthropic(m_network, m_configuration.anthropicBaseUrl, m_configuration.transferTimeout)
    , m_chat(m_network, m_settings, m_configuration)
{
}

SummaryService::~SummaryService() = default;

QCoro::Task<QString> SummaryService::summarize(SummaryRequest request, ProgressHandler onProgress,
                                               TextSink onText, std::stop_token token)
{
    switch (request.provider) {
    case SummaryProvider::claude: {
        QString system = SummaryPrompts::systemPrompt(m_settings);
        QString message = SummaryPrompts::singlePassPrompt(m_settings, request.title, request.segments);
        QString text = co_await m_anthropic.stream(std::move(system), std::move(message), request.model,
                                                   request.apiKey, onText, token);
        co_return text;
    }
    case SummaryProvider::openrouter:
    case SummaryProvider::openai:
    case SummaryProvider::gemini: {
        if (!SummaryHttp::hasKey(request.apiKey))
            throw SummaryServiceError::missingAPIKey(displayName(request.provider));
        QString text = co_await summarizeInOnePass(std::move(request), std::move(onText), token);
        co_return text;
    }
    case SummaryProvider::local: {
        if (request.model.isEmpty())
            throw SummaryServiceError::missingLocalModel();
        std::optional<QList<QList<TranscriptSegment>>> parts = SummaryPrompts::chunks(m_settings, request.segments);
        if (parts) {
            QString text = co_await summarizeInParts(std::move(request), std::move(*parts), std::move(onProgress),
                                                     std::move(onText), token);
            co_return text;
        }
        QString text = co_await summarizeInOnePass(std::move(request), std::move(onText), token);
        co_return text;
    }
    case SummaryProvider::builtin:
        break;
    }
    throw std::invalid_argument("The built-in provider summarises on the device, not through SummaryService.");
}

QCoro::Task<QString> SummaryService::summarizeInOnePass(SummaryRequest request, TextSink onText,
                                                        std::stop_token token)
{
    QString system = SummaryPrompts::systemPrompt(m_settings);
    QString prompt = SummaryPrompts::singlePassPrompt(m_settings, request.title, request.segments);
    const bool hasLimit = request.provider == SummaryProvider::openrouter || request.provider == SummaryProvider::local;
    const std::optional<int> limit = hasLimit ? std::optional<int>(SummaryPrompts::summaryMaxTokens) : std::nullopt;
    const ChatCompletionsClient::Result result =
        co_await m_chat.stream(request.provider, request.model, request.apiKey, std::move(system), std::move(prompt),
                               limit, onText, token);
    co_return ChatCompletionsClient::checkFinishReason(result);
}

QCoro::Task<QString> SummaryService::summarizeInParts(SummaryRequest request, QList<QList<TranscriptSegment>> parts,
                                                      ProgressHandler onProgress, TextSink onText,
                                                      std::stop_token token)
{
    const SummaryProvider local = SummaryProvider::local;
    const int count = int(parts.size());
    const TextSink notesNotStreamed;
    const std::optional<int> partLimit = SummaryPrompts::partMaxTokens;
    QStringList notes;
    for (int index = 1; index <= count; ++index) {
        throwIfCancelled(token);
        reportStatus(onProgress, QStringLiteral("Summarizing part %1 of %2\u2026").arg(index).arg(count));
        QString system = SummaryPrompts::systemPrompt(m_settings);
        QString prompt = SummaryPrompts::partPrompt(m_settings, index, count,
                                                    SummaryPrompts::transcriptText(parts.at(index - 1)));
        // Notes cut off at the part limit are used as they are.
        const ChatCompletionsClient::Result part = co_await m_chat.stream(
            local, request.model, request.apiKey, std::move(system), std::move(prompt), partLimit, notesNotStreamed, token);
        notes.append(part.text);
    }

    throwIfCancelled(token);
    reportStatus(onProgress, std::nullopt);
    QString system = SummaryPrompts::systemPrompt(m_settings);
    QString prompt = SummaryPrompts::mergePrompt(m_settings, request.title, notes);
    const std::optional<int> mergeLimit = SummaryPrompts::summaryMaxTokens;
    const ChatCompletionsClient::Result result = co_await m_chat.stream(
        local, request.model, request.apiKey, std::move(system), std::move(prompt), mergeLimit, onText, token);
    co_return ChatCompletionsClient::checkFinishReason(result);
}
