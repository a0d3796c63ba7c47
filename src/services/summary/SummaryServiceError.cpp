/*
 * Creates the errors a summary can fail with, each through a named factory that picks the case and
 * passes the detail it needs. The constructor has messageFor turn these into the message for
 * what(), and keeps the case, detail and status code beside it. What the detail text means depends
 * on the case: a provider name, a server address, a reply body or a stream message.
 */
#include "services/summary/SummaryServiceError.h"

// messageFor runs while the base class is being built, before m_kind, m_text and m_statusCode are
// set, so it must work from its arguments alone. The message is stored as UTF-8, which matters to
// whoever turns what() back into a QString.
SummaryServiceError::SummaryServiceError(Case kind, const QString& text, int statusCode)
    : std::runtime_error(messageFor(kind, text, statusCode).toStdString())
    , m_kind(kind)
    , m_text(text)
    , m_statusCode(statusCode)
{
}

SummaryServiceError SummaryServiceError::missingAPIKey(const QString& providerName)
{
    return {Case::missingAPIKey, providerName};
}

SummaryServiceError SummaryServiceError::invalidLocalServerURL(const QString& baseURL)
{
    return {Case::invalidLocalServerURL, baseURL};
}

SummaryServiceError SummaryServiceError::localServerUnreachable(const QString& baseURL)
{
    return {Case::localServerUnreachable, baseURL};
}

SummaryServiceError SummaryServiceError::badResponse(int statusCode, const QString& body)
{
    // The body goes into the message unchanged, so an API key has to be removed before this call,
    // as checkHTTPResponse does with withoutKey. Status 401 with the body "denied" reads "API
    // returned HTTP 401: denied".
    return {Case::badResponse, body, statusCode};
}

SummaryServiceError SummaryServiceError::streamError(const QString& message)
{
    return {Case::streamError, message};
}

SummaryServiceError SummaryServiceError::missingLocalModel()
{
    return {Case::missingLocalModel};
}

SummaryServiceError SummaryServiceError::apiKeyNotGiven(const QString& providerName)
{
    return {Case::apiKeyNotGiven, providerName};
}

SummaryServiceError SummaryServiceError::apiKeyNotText(const QString& providerName)
{
    return {Case::apiKeyNotText, providerName};
}

SummaryServiceError SummaryServiceError::refused()
{
    return {Case::refused};
}

SummaryServiceError SummaryServiceError::truncated()
{
    return {Case::truncated};
}

SummaryServiceError SummaryServiceError::incomplete()
{
    return {Case::incomplete};
}

QString SummaryServiceError::messageFor(Case kind, const QString& text, int statusCode)
{
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // out a new case that lacks a message.
    switch (kind) {
    case Case::missingAPIKey:
        return QStringLiteral("Add your ") + text + QStringLiteral(" API key in Settings.");
    case Case::apiKeyNotGiven:
        return QStringLiteral("The system keyring did not give out your ") + text
            + QStringLiteral(" API key (it may be locked). Unlock it and try again.");
    case Case::apiKeyNotText:
        return QStringLiteral("Your ") + text
            + QStringLiteral(" API key in the system keyring isn't text. Type it again in Settings.");
    case Case::invalidLocalServerURL:
        return QStringLiteral("\u201C") + text + QStringLiteral("\u201D isn't a valid server URL \u2014 fix it in Settings.");
    case Case::localServerUnreachable:
        return QStringLiteral("Couldn't reach ") + text
            + QStringLiteral(". Make sure Ollama or LM Studio is running and serving on that address.");
    case Case::badResponse:
        return QStringLiteral("API returned HTTP ") + QString::number(statusCode) + QStringLiteral(": ") + text;
    case Case::streamError:
        return QStringLiteral("Stream error: ") + text;
    case Case::missingLocalModel:
        return QStringLiteral("Choose a local model in Settings first.");
    case Case::refused:
        return QStringLiteral("The model declined to summarize this transcript.");
    case Case::truncated:
        return QStringLiteral("The summary hit the output limit before finishing.");
    case Case::incomplete:
        return QStringLiteral("The response ended before it was complete.");
    }
    // A value matching none of the labels ends here with an empty message.
    return {};
}
