/*
 * Turns a Qt network error code into one fixed English sentence through a single switch, with no
 * state and nothing to set up first. HttpTransferError::of takes its message from here, and
 * ResumableDownload uses it for a transfer error it has no wording of its own for. The sentences
 * name no host or address, since the code is all the function is given.
 */
#include "platform/net/NetworkErrorText.h"

namespace NetworkErrorText {

QString sentence(QNetworkReply::NetworkError code)
{
    switch (code) {
    // A transfer without an error has no sentence, so a caller must rule out NoError before it
    // puts the result in a message.
    case QNetworkReply::NoError:
        return {};
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Could not connect to the server.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The network connection was lost.");
    // HttpTransferError's kindOf groups the same two codes as timedOut; change both groupings
    // together, or kind and message would disagree.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The request timed out.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("The Internet connection appears to be offline.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("There were too many redirects.");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("The server redirected to an address that is not secure.");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("Could not connect to the proxy server.");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("The proxy server requires a user name and password.");
    // This content code and the ones below it, like the server codes further down, mirror an HTTP
    // status; HttpTransferError::of returns none for them before it would ask for a sentence.
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("The server requires a user name and password.");
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
        return QStringLiteral("The server refused access to the resource.");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("The requested resource could not be found on the server.");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("The address uses a protocol that is not supported.");
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("The server's response could not be understood.");
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return QStringLiteral("The server could not handle the request.");
    // Takes the codes without a sentence of their own, such as UnknownNetworkError, so the result
    // is empty for NoError alone.
    default:
        return QStringLiteral("A network error occurred.");
    }
}

} // namespace NetworkErrorText
