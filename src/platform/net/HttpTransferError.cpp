#include "platform/net/HttpTransferError.h"

#include "platform/net/NetworkErrorText.h"

namespace {

// Qt numbers its errors by family: 1-99 connection, 101-199 proxy, 201-299
// content (HTTP 4xx), 301-399 protocol, 401-499 server (HTTP 5xx). The
// content and server families only mirror the reply's HTTP status.
bool mirrorsHttpStatus(QNetworkReply::NetworkError code)
{
    return (code >= 200 && code < 300) || (code >= 400 && code < 500);
}

HttpTransferError::Kind kindOf(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return HttpTransferError::Kind::connectionRefused;
    case QNetworkReply::HostNotFoundError:
        return HttpTransferError::Kind::hostNotFound;
    case QNetworkReply::RemoteHostClosedError:
        return HttpTransferError::Kind::connectionLost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the reply
        return HttpTransferError::Kind::timedOut;
    default:
        return HttpTransferError::Kind::other;
    }
}

} // namespace

HttpTransferError::HttpTransferError(Kind kind, QNetworkReply::NetworkError code, const QString& message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_code(code)
{
}

std::optional<HttpTransferError> HttpTransferError::of(const QNetworkReply& reply)
{
    const QNetworkReply::NetworkError code = reply.error();
    if (code == QNetworkReply::NoError || mirrorsHttpStatus(code))
        return std::nullopt;
    return HttpTransferError(kindOf(code), code, NetworkErrorText::sentence(code));
}
