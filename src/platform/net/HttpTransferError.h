#pragma once

#include <QNetworkReply>
#include <QString>

#include <optional>
#include <stdexcept>

/// A transfer that failed below HTTP: no connection, no such host, a
/// connection dropped, a time-out. what() says what happened as a sentence
/// (NetworkErrorText). A reply with an HTTP status (404, 500, ...) is never
/// one of these.
class HttpTransferError : public std::runtime_error
{
public:
    enum class Kind {
        connectionRefused, ///< nothing listens at the address
        hostNotFound,      ///< the host name could not be looked up
        connectionLost,    ///< the server closed the connection
        timedOut,          ///< no data moved for the transfer time-out, or the whole took too long
        tooLarge,          ///< the body passed the size the caller allows
        other,
    };

    HttpTransferError(Kind kind, QNetworkReply::NetworkError code, const QString& message);

    /// The failure of a finished reply that nobody aborted, or none when it
    /// ended without an error or with an HTTP status (its body is the answer).
    static std::optional<HttpTransferError> of(const QNetworkReply& reply);

    Kind kind() const { return m_kind; }
    QNetworkReply::NetworkError code() const { return m_code; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
    QNetworkReply::NetworkError m_code;
};
