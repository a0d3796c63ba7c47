#pragma once

#include <QString>

#include <stdexcept>

/// Why a remote or local summary failed; what() is the message the user sees
/// on the failed item.
class SummaryServiceError : public std::runtime_error
{
public:
    enum class Case {
        missingAPIKey,          ///< text: the provider's name
        apiKeyNotGiven,         ///< text: the provider's name; the keyring holds a key it did not give out
        apiKeyNotText,          ///< text: the provider's name; the stored key is not UTF-8 text
        invalidLocalServerURL,  ///< text: the local server's base URL
        localServerUnreachable, ///< text: the local server's base URL
        badResponse,            ///< statusCode and text: the reply's status and body
        streamError,            ///< text: what went wrong in the stream
        missingLocalModel,
        refused,
        truncated,
        incomplete, ///< the stream stopped before its end was announced
    };

    static SummaryServiceError missingAPIKey(const QString& providerName);
    static SummaryServiceError apiKeyNotGiven(const QString& providerName);
    static SummaryServiceError apiKeyNotText(const QString& providerName);
    static SummaryServiceError invalidLocalServerURL(const QString& baseURL);
    static SummaryServiceError localServerUnreachable(const QString& baseURL);
    static SummaryServiceError badResponse(int statusCode, const QString& body);
    static SummaryServiceError streamError(const QString& message);
    static SummaryServiceError missingLocalModel();
    static SummaryServiceError refused();
    static SummaryServiceError truncated();
    static SummaryServiceError incomplete();

    Case kind() const { return m_kind; }
    /// The case's text payload (empty for the cases without one).
    QString text() const { return m_text; }
    /// The HTTP status of `badResponse`, otherwise 0.
    int statusCode() const { return m_statusCode; }
    QString message() const { return QString::fromStdString(what()); }

    static QString messageFor(Case kind, const QString& text, int statusCode);

private:
    SummaryServiceError(Case kind, const QString& text = {}, int statusCode = 0);

    Case m_kind;
    QString m_text;
    int m_statusCode;
};
