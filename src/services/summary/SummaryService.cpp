#include "services/summary/SummaryService.h"

#include "library/AppSettings.h"
#include "library/TimeFormatting.h"
#include "platform/CancellationError.h"
#include "platform/HttpLineStream.h"
#include "platform/HttpTransferError.h"
#include "services/summary/SummaryServiceError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// --- Prompt texts ---

const QString& analystSentences()
{
    static const QString text = QStringLiteral(
        "You are an expert analyst who writes thorough, faithful, well-structured summaries of spoken-word "
        "transcripts from videos and podcasts. You never invent facts that are not supported by the transcript, "
        "and you preserve the speaker's intent. ");
    return text;
}

const QString& headingsSentence()
{
    static const QString text = QStringLiteral(
        " The section headings in the summary instructions are an English template, not fixed labels — render "
        "them in the summary's language too.");
    return text;
}

const QString& partInstructions()
{
    static const QString text = QStringLiteral(
        " of one longer transcript. Write detailed notes on this part in Markdown:\n\n"
        "- Walk through every topic in the order presented, each with the approximate [HH:MM:SS] timestamp where "
        "it begins. The timestamp goes as plain text — never wrap it in backticks or code formatting.\n"
        "- Capture arguments, examples, facts and nuance thoroughly — these notes will be the only record of this "
        "part when the full summary is written.\n"
        "- Include one or two direct, verbatim quotes worth highlighting, each with its timestamp (only if "
        "genuinely present).\n\n"
        "Be accurate and grounded strictly in the transcript. Do not pad or speculate. ");
    return text;
}

const QString& mergeInstructions()
{
    static const QString text = QStringLiteral(
        "\n\nYou are not given the transcript itself. Instead, below are your own detailed, timestamped notes "
        "covering consecutive parts of the recording, in order. Write the summary entirely from these notes, "
        "keeping timestamps and verbatim quotes exactly as they appear in them.\n\n"
        "---\nNOTES\n---\n\n");
    return text;
}

// Blanks and tabs, not line breaks.
bool isBlank(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

QString withoutSurroundingBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// --- The split ---

qint64 segmentCost(const TranscriptSegment& segment)
{
    return SummaryService::estimatedTokens(segment.text) + 8;
}

std::vector<qint64> segmentCosts(const QList<TranscriptSegment>& segments)
{
    std::vector<qint64> costs;
    costs.reserve(segments.size());
    for (const TranscriptSegment& segment : segments)
        costs.push_back(segmentCost(segment));
    return costs;
}

qint64 sum(const std::vector<qint64>& costs)
{
    qint64 total = 0;
    for (qint64 cost : costs)
        total += cost;
    return total;
}

bool isLongRecording(const QList<TranscriptSegment>& segments)
{
    return !segments.isEmpty() && segments.last().end > SummaryService::longRecordingSeconds;
}

// --- Requests ---

const QByteArray jsonContentType = "application/json";

QUrl underBase(const QString& baseUrl, const QString& path)
{
    QString base = baseUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + path);
}

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool hasKey(const std::optional<QString>& apiKey)
{
    return apiKey && !apiKey->isEmpty();
}

// One character of a key as it may stand in a reply: as itself, as a JSON
// "\uXXXX" escape in either case of hex digit, or "\/", "\"" and "\\".
QString echoedCharacterPattern(QChar character)
{
    QString pattern = QStringLiteral("(?:") + QRegularExpression::escape(QString(character)) + QStringLiteral("|\\\\u");
    for (const QChar digit : QStringLiteral("%1").arg(character.unicode(), 4, 16, QLatin1Char('0'))) {
        if (digit.isLetter())
            pattern += u'[' + digit.toLower() + digit.toUpper() + u']';
        else
            pattern += digit;
    }
    if (character == u'/' || character == u'"' || character == u'\\')
        pattern += QStringLiteral("|\\\\") + QRegularExpression::escape(QString(character));
    return pattern + u')';
}

// Matches `key` however a JSON writer may have escaped each of its characters.
QRegularExpression echoedKeyPattern(const QString& key)
{
    QString pattern;
    for (const QChar character : key)
        pattern += echoedCharacterPattern(character);
    return QRegularExpression(pattern);
}

void reportPartial(const SummaryService::PartialHandler& onPartial, const QString& text)
{
    if (onPartial)
        onPartial(text);
}

void reportStatus(const SummaryService::StatusHandler& onStatus, const std::optional<QString>& status)
{
    if (onStatus)
        onStatus(status);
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
{
}

SummaryService::~SummaryService() = default;

// --- Prompts ---

const QString& SummaryService::defaultPrompt()
{
    static const QString text = QStringLiteral(
        "Write an extensive summary of the transcript below in Markdown. Use this structure:\n\n"
        "# {title}\n\n"
        "## TL;DR\n"
        "A 3-5 sentence high-level summary.\n\n"
        "## Key Topics\n"
        "A bulleted list of the main topics, each with the approximate [HH:MM:SS] timestamp where it begins. The "
        "timestamp goes at the end of the bullet point as plain text — never wrap it in backticks or code "
        "formatting\n\n"
        "## Detailed Summary\n"
        "A thorough, section-by-section walkthrough of the content in the order it was presented.\n"
        "Use subheadings for distinct segments and reference timestamps where helpful. This is the\n"
        "core of the document — be comprehensive, capturing arguments, examples, and nuance.\n\n"
        "## Key Takeaways\n"
        "The most important points, lessons, or conclusions as a bulleted list.\n\n"
        "## Notable Quotes\n"
        "A few direct, verbatim quotes worth highlighting (only if genuinely present).\n\n"
        "Be accurate and grounded strictly in the transcript. Do not pad or speculate.");
    return text;
}

const QString& SummaryService::transcriptMarker()
{
    static const QString text = QStringLiteral("\n\n---\nTRANSCRIPT\n---\n\n");
    return text;
}

QString SummaryService::languageInstruction(const AppSettings& settings, const QString& noun)
{
    if (const std::optional<QString> language = settings.summaryLanguage())
        return QStringLiteral("Write the ") + noun + QStringLiteral(" in ") + *language
            + QStringLiteral(", regardless of the language of the transcript.");
    return QStringLiteral("Determine the transcript's language from the majority of its content, not from place "
                          "names, personal names, or isolated foreign words mentioned in passing. Write the ")
        + noun + QStringLiteral(" in that language.");
}

QString SummaryService::systemPrompt(const AppSettings& settings)
{
    return analystSentences() + languageInstruction(settings, QStringLiteral("summary")) + headingsSentence();
}

QString SummaryService::userPrompt(const AppSettings& settings, const QString& title)
{
    QString prompt = settings.summaryPrompt().value_or(defaultPrompt());
    // QString::replace does not search the inserted title again.
    prompt.replace(QStringLiteral("{title}"), title);
    return prompt;
}

QString SummaryService::transcriptText(const QList<TranscriptSegment>& segments)
{
    QStringList lines;
    lines.reserve(segments.size());
    for (const TranscriptSegment& segment : segments) {
        lines.append(u'[' + TimeFormatting::timestamp(segment.start) + QStringLiteral("] ")
                     + withoutSurroundingBlanks(segment.text));
    }
    return lines.join(u'\n');
}

QString SummaryService::fullPrompt(const AppSettings& settings, const QString& title, const QString& transcript)
{
    return systemPrompt(settings) + QStringLiteral("\n\n") + userPrompt(settings, title) + transcriptMarker() + transcript;
}

QString SummaryService::partPrompt(const AppSettings& settings, int index, int count, const QString& text)
{
    const QString i = QString::number(index);
    const QString n = QString::number(count);
    return QStringLiteral("Below is part ") + i + QStringLiteral(" of ") + n + partInstructions()
        + languageInstruction(settings, QStringLiteral("notes")) + QStringLiteral("\n\n---\nTRANSCRIPT (PART ") + i
        + QStringLiteral(" OF ") + n + QStringLiteral(")\n---\n\n") + text;
}

QString SummaryService::mergePrompt(const AppSettings& settings, const QString& title, const QStringList& notes)
{
    QStringList blocks;
    blocks.reserve(notes.size());
    const QString count = QString::number(notes.size());
    for (qsizetype i = 0; i < notes.size(); ++i) {
        blocks.append(QStringLiteral("NOTES FOR PART ") + QString::number(i + 1) + QStringLiteral(" OF ") + count
                      + QStringLiteral(":\n\n") + notes.at(i));
    }
    return userPrompt(settings, title) + mergeInstructions() + blocks.join(QStringLiteral("\n\n---\n\n"));
}

// --- The split ---

int SummaryService::estimatedTokens(const QString& text)
{
    return static_cast<int>(static_cast<double>(text.toUtf8().size()) / 3.5);
}

bool SummaryService::shouldChunk(const QList<TranscriptSegment>& segments)
{
    return isLongRecording(segments) && sum(segmentCosts(segments)) > singleCallTokenLimit;
}

std::optional<QList<QList<TranscriptSegment>>> SummaryService::chunks(const AppSettings& settings,
                                                                       const QList<TranscriptSegment>& segments)
{
    if (!settings.chunkLongTranscripts() || !isLongRecording(segments))
        return std::nullopt;
    const std::vector<qint64> costs = segmentCosts(segments);
    const qint64 total = sum(costs);
    if (total <= singleCallTokenLimit)
        return std::nullopt;

    const auto partCount = static_cast<qint64>(std::ceil(static_cast<double>(total) / partTokenTarget));
    const qint64 limit = total / partCount + 1;
    QList<QList<TranscriptSegment>> parts;
    QList<TranscriptSegment> current;
    qint64 running = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const qint64 cost = costs[size_t(i)];
        // The last part takes whatever remains, however large.
        if (!current.isEmpty() && running + cost > limit && parts.size() < partCount - 1) {
            parts.append(current);
            current.clear();
            running = 0;
        }
        current.append(segments.at(i));
        running += cost;
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

// --- Dispatch ---

QCoro::Task<QString> SummaryService::summarize(QString title, QList<TranscriptSegment> segments,
                                               SummaryProvider provider, QString model,
                                               std::optional<QString> apiKey, StatusHandler onStatus,
                                               PartialHandler onPartial, std::stop_token token)
{
    switch (provider) {
    case SummaryProvider::claude: {
        const QString transcript = transcriptText(segments);
        QString text = co_await streamAnthropic(title, transcript, model, apiKey, onPartial, token);
        co_return text;
    }
    case SummaryProvider::openrouter:
    case SummaryProvider::openai:
    case SummaryProvider::gemini: {
        if (!hasKey(apiKey))
            throw SummaryServiceError::missingAPIKey(displayName(provider));
        QString text = co_await summarizeInOnePass(provider, title, segments, model, apiKey, onPartial, token);
        co_return text;
    }
    case SummaryProvider::local: {
        if (model.isEmpty())
            throw SummaryServiceError::missingLocalModel();
        std::optional<QList<QList<TranscriptSegment>>> parts = chunks(m_settings, segments);
        if (parts) {
            QString text = co_await summarizeInParts(title, *parts, model, apiKey, onStatus, onPartial, token);
            co_return text;
        }
        QString text = co_await summarizeInOnePass(provider, title, segments, model, apiKey, onPartial, token);
        co_return text;
    }
    case SummaryProvider::builtin:
        break;
    }
    throw std::invalid_argument("The built-in provider summarises on the device, not through SummaryService.");
}

QCoro::Task<QString> SummaryService::summarizeInOnePass(SummaryProvider provider, QString title,
                                                        QList<TranscriptSegment> segments, QString model,
                                                        std::optional<QString> apiKey, PartialHandler onPartial,
                                                        std::stop_token token)
{
    const QString prompt = userPrompt(m_settings, title) + transcriptMarker() + transcriptText(segments);
    const bool hasLimit = provider == SummaryProvider::openrouter || provider == SummaryProvider::local;
    const std::optional<int> limit = hasLimit ? std::optional<int>(summaryMaxTokens) : std::nullopt;
    const ChatResult result = co_await streamChatCompletions(provider, model, apiKey, prompt, limit, onPartial, token);
    co_return checkFinishReason(result);
}

QCoro::Task<QString> SummaryService::summarizeInParts(QString title, QList<QList<TranscriptSegment>> parts,
                                                      QString model, std::optional<QString> apiKey,
                                                      StatusHandler onStatus, PartialHandler onPartial,
                                                      std::stop_token token)
{
    const SummaryProvider local = SummaryProvider::local;
    const int count = int(parts.size());
    const PartialHandler ignorePartial = [](const QString&) {};
    const std::optional<int> partLimit = partMaxTokens;
    QStringList notes;
    for (int index = 1; index <= count; ++index) {
        throwIfCancelled(token);
        reportStatus(onStatus, QStringLiteral("Summarizing part %1 of %2\u2026").arg(index).arg(count));
        const QString prompt = partPrompt(m_settings, index, count, transcriptText(parts.at(index - 1)));
        // Notes cut off at the part limit are used as they are.
        const ChatResult part =
            co_await streamChatCompletions(local, model, apiKey, prompt, partLimit, ignorePartial, token);
        notes.append(part.text);
    }

    throwIfCancelled(token);
    reportStatus(onStatus, std::nullopt);
    const QString prompt = mergePrompt(m_settings, title, notes);
    const std::optional<int> mergeLimit = summaryMaxTokens;
    const ChatResult result = co_await streamChatCompletions(local, model, apiKey, prompt, mergeLimit, onPartial, token);
    co_return checkFinishReason(result);
}

// --- Anthropic ---

QCoro::Task<QString> SummaryService::streamAnthropic(QString title, QString transcript, QString model,
                                                     std::optional<QString> apiKey, PartialHandler onPartial,
                                                     std::stop_token token)
{
    if (!hasKey(apiKey))
        throw SummaryServiceError::missingAPIKey(QStringLiteral("Anthropic"));
    QNetworkRequest request = makeRequest(underBase(m_configuration.anthropicBaseUrl, QStringLiteral("/v1/messages")));
    request.setRawHeader("content-type", jsonContentType);
    request.setRawHeader("x-api-key", apiKey->toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    const QJsonObject message{
        {QStringLiteral("role"), QStringLiteral("user")},
        {QStringLiteral("content"), userPrompt(m_settings, title) + transcriptMarker() + transcript},
    };
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("max_tokens"), summaryMaxTokens},
        {QStringLiteral("stream"), true},
        {QStringLiteral("system"), systemPrompt(m_settings)},
        {QStringLiteral("messages"), QJsonArray{message}},
    };

    HttpLineStream stream(m_network, request, "POST", compactJson(body), token);
    co_await stream.waitForHead();
    co_await checkHTTPResponse(stream, apiKey);
    AnthropicState state;
    while (true) {
        const std::optional<QByteArray> line = co_await stream.nextLine();
        if (!line)
            break;
        parseAnthropicLine(*line, state, onPartial, apiKey);
    }
    co_return anthropicResult(state);
}

void SummaryService::parseAnthropicLine(const QByteArray& line, AnthropicState& state,
                                        const PartialHandler& onPartial, const std::optional<QString>& apiKey)
{
    if (!line.startsWith("data: "))
        return; // event names, comments, blank lines
    const std::optional<SSEEvent> event = SSEEvent::decode(line.sliced(6));
    if (!event)
        return;
    if (event->type == u"content_block_delta") {
        if (event->delta && event->delta->type == u"text_delta" && event->delta->text) {
            state.text += *event->delta->text;
            reportPartial(onPartial, state.text);
        }
    } else if (event->type == u"message_delta") {
        if (event->delta && event->delta->stopReason)
            state.stopReason = event->delta->stopReason;
    } else if (event->type == u"message_stop") {
        state.ended = true;
    } else if (event->type == u"error") {
        const QString message = event->error && event->error->message ? *event->error->message
                                                                       : QStringLiteral("unknown API error");
        throw SummaryServiceError::streamError(withoutKey(message, apiKey));
    }
}

QString SummaryService::anthropicResult(const AnthropicState& state)
{
    if (state.stopReason == u"refusal")
        throw SummaryServiceError::refused();
    if (state.stopReason == u"max_tokens")
        throw SummaryServiceError::truncated();
    if (!state.ended)
        throw SummaryServiceError::incomplete();
    return state.text;
}

// --- Chat completions ---

QCoro::Task<SummaryService::ChatResult> SummaryService::streamChatCompletions(
    SummaryProvider provider, QString model, std::optional<QString> apiKey, QString prompt,
    std::optional<int> maxTokens, PartialHandler onPartial, std::stop_token token)
{
    QNetworkRequest request = makeRequest(chatEndpoint(provider));
    request.setRawHeader("Content-Type", jsonContentType);
    // The local server has no key of its own, so no provider's key goes there.
    if (provider != SummaryProvider::local && hasKey(apiKey))
        request.setRawHeader("Authorization", "Bearer " + apiKey->toUtf8());
    if (provider == SummaryProvider::openrouter)
        request.setRawHeader("X-Title", "Skimwell");
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt(m_settings)}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}},
    };
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("stream"), true},
        {QStringLiteral("messages"), messages},
    };
    if (maxTokens)
        body.insert(QStringLiteral("max_tokens"), *maxTokens);

    HttpLineStream stream(m_network, request, "POST", compactJson(body), token);
    co_await openChatStream(stream, provider);
    co_await checkHTTPResponse(stream, apiKey);
    ChatResult result;
    bool done = false;
    while (!done) {
        const std::optional<QByteArray> line = co_await stream.nextLine();
        if (!line)
            break;
        done = !parseChatChunkLine(*line, result, onPartial, apiKey);
    }
    // Without "[DONE]" or a finish reason the text may stop anywhere.
    if (!done && !result.finishReason)
        throw SummaryServiceError::incomplete();
    co_return result;
}

QUrl SummaryService::chatEndpoint(SummaryProvider provider) const
{
    switch (provider) {
    case SummaryProvider::openai:
        return underBase(m_configuration.openAIBaseUrl, QStringLiteral("/v1/chat/completions"));
    case SummaryProvider::gemini:
        return underBase(m_configuration.geminiBaseUrl, QStringLiteral("/v1beta/openai/chat/completions"));
    case SummaryProvider::openrouter:
        return underBase(m_configuration.openRouterBaseUrl, QStringLiteral("/api/v1/chat/completions"));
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

QCoro::Task<> SummaryService::openChatStream(HttpLineStream& stream, SummaryProvider provider) const
{
    try {
        co_await stream.waitForHead();
    } catch (const HttpTransferError& error) {
        mapLocalServerError(error, provider);
        throw;
    }
}

void SummaryService::mapLocalServerError(const HttpTransferError& error, SummaryProvider provider) const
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

bool SummaryService::parseChatChunkLine(const QByteArray& line, ChatResult& state, const PartialHandler& onPartial,
                                        const std::optional<QString>& apiKey)
{
    if (!line.startsWith("data: "))
        return true;
    const QByteArray payload = line.sliced(6);
    if (payload == "[DONE]")
        return false;
    const std::optional<ChatChunk> chunk = ChatChunk::decode(payload);
    if (!chunk)
        return true;
    if (chunk->error) {
        const QString message = chunk->error->message.value_or(QStringLiteral("unknown API error"));
        throw SummaryServiceError::streamError(withoutKey(message, apiKey));
    }
    if (chunk->choices && !chunk->choices->isEmpty()) {
        const ChatChunk::Choice& choice = chunk->choices->first();
        if (choice.delta && choice.delta->content && !choice.delta->content->isEmpty()) {
            state.text += *choice.delta->content;
            reportPartial(onPartial, state.text);
        }
        if (choice.finishReason)
            state.finishReason = choice.finishReason;
    }
    return true;
}

QString SummaryService::checkFinishReason(const ChatResult& result)
{
    if (result.finishReason == u"length")
        throw SummaryServiceError::truncated();
    if (result.finishReason == u"content_filter")
        throw SummaryServiceError::refused();
    if (result.finishReason == u"error")
        throw SummaryServiceError::streamError(QStringLiteral("the provider ended the stream with an error"));
    return result.text;
}

// --- Shared steps ---

QNetworkRequest SummaryService::makeRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_configuration.transferTimeout.count()));
    return request;
}

QCoro::Task<> SummaryService::checkHTTPResponse(HttpLineStream& stream, std::optional<QString> apiKey)
{
    if (!stream.isHttp())
        throw SummaryServiceError::streamError(QStringLiteral("no HTTP response"));
    if (stream.statusCode() == 200)
        co_return;
    QByteArray body;
    while (true) {
        const std::optional<QByteArray> line = co_await stream.nextLine();
        if (!line)
            break;
        body += *line;
    }
    throw SummaryServiceError::badResponse(stream.statusCode(), withoutKey(QString::fromUtf8(body), apiKey));
}

QString SummaryService::withoutKey(QString text, const std::optional<QString>& apiKey)
{
    if (!hasKey(apiKey))
        return text;
    const QString redacted = QStringLiteral("[redacted]");
    text.replace(*apiKey, redacted);
    // A provider may echo the key as it read it: trimmed, or inside JSON with escapes.
    const QString trimmed = apiKey->trimmed();
    if (!trimmed.isEmpty())
        text.replace(echoedKeyPattern(trimmed), redacted);
    return text;
}
