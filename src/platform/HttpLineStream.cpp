#include "platform/HttpLineStream.h"

#include "platform/CancellableWait.h"
#include "platform/CancellationError.h"
#include "platform/HttpTransferError.h"

#include <algorithm>

namespace {

// Consumed bytes are dropped from the front of the buffer once they are
// this many, so a long body never moves its whole buffer once per line.
constexpr qsizetype compactThreshold = 64 * 1024;

bool isSentOverHttp(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

HttpLineStream::HttpLineStream(QNetworkAccessManager& manager, QNetworkRequest request, const QByteArray& verb,
                               const QByteArray& body, std::stop_token token)
    : m_token(std::move(token))
{
    if (m_token.stop_requested() || !isSentOverHttp(request.url()))
        return;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
    m_reply = reply;
    // The stream outlives this callback (its destructor unregisters it first),
    // and the reply outlives the stream's use of it.
    m_onStop.emplace(m_token, [reply] { abortLater(reply); });
}

HttpLineStream::~HttpLineStream()
{
    m_onStop.reset(); // waits for a stop callback running on another thread
    if (m_reply) {
        if (m_reply->isRunning())
            m_reply->abort();
        m_reply->deleteLater();
    }
}

// Cancellation may be requested on any thread and from inside the caller's
// own code: the reply is aborted from its thread's event loop.
void HttpLineStream::abortLater(QNetworkReply* reply)
{
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

QCoro::Task<> HttpLineStream::waitForHead()
{
    while (true) {
        throwIfCancelled(m_token);
        if (!m_reply || isHttp())
            co_return;
        if (m_reply->isFinished()) {
            throwIfFailed();
            co_return;
        }
        co_await waitForActivity();
    }
}

bool HttpLineStream::isHttp() const
{
    return m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

int HttpLineStream::statusCode() const
{
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QCoro::Task<std::optional<QByteArray>> HttpLineStream::nextLine()
{
    while (true) {
        throwIfCancelled(m_token);
        if (!m_reply)
            co_return std::nullopt;
        takeArrivedBytes();
        std::optional<QByteArray> line = takeLine();
        if (line)
            co_return line;
        if (m_reply->isFinished()) {
            throwIfFailed(); // what remains of a broken body is not a line
            throwIfShort();
            co_return takeRest();
        }
        co_await waitForActivity();
    }
}

QCoro::Task<> HttpLineStream::waitForActivity()
{
    CancellableWait wait(m_token);
    const std::function<void()> done = wait.completer();
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, wait.context(), done);
    QObject::connect(m_reply, &QNetworkReply::readyRead, wait.context(), done);
    QObject::connect(m_reply, &QNetworkReply::finished, wait.context(), done);
    QObject::connect(m_reply, &QObject::destroyed, wait.context(), done);
    co_await wait;
}

void HttpLineStream::takeArrivedBytes()
{
    if (m_start > 0 && (m_start == m_buffer.size() || m_start >= compactThreshold)) {
        m_buffer.remove(0, m_start);
        m_scanned = std::max<qsizetype>(0, m_scanned - m_start);
        m_start = 0;
    }
    if (m_reply->isOpen()) { // an aborted reply is closed
        const QByteArray bytes = m_reply->readAll();
        m_received += bytes.size();
        m_buffer.append(bytes);
    }
}

std::optional<QByteArray> HttpLineStream::takeLine()
{
    if (m_skipLineFeed && m_start < m_buffer.size()) {
        if (m_buffer.at(m_start) == '\n')
            ++m_start;
        m_skipLineFeed = false;
    }
    for (qsizetype i = std::max(m_scanned, m_start); i < m_buffer.size(); ++i) {
        const char byte = m_buffer.at(i);
        if (byte != '\n' && byte != '\r')
            continue;
        QByteArray line = m_buffer.mid(m_start, i - m_start);
        m_start = i + 1;
        if (byte == '\r') {
            if (m_start == m_buffer.size())
                m_skipLineFeed = true; // the "\n" of a "\r\n" may still be on its way
            else if (m_buffer.at(m_start) == '\n')
                ++m_start;
        }
        m_scanned = m_start;
        return line;
    }
    m_scanned = m_buffer.size();
    return std::nullopt;
}

std::optional<QByteArray> HttpLineStream::takeRest()
{
    if (m_start >= m_buffer.size())
        return std::nullopt;
    QByteArray rest = m_buffer.mid(m_start);
    m_start = m_scanned = m_buffer.size();
    return rest;
}

void HttpLineStream::throwIfShort() const
{
    // A compressed body is counted after decompression; only identity bodies can be compared.
    if (!m_reply->rawHeader("Content-Encoding").isEmpty()
        && m_reply->rawHeader("Content-Encoding").compare("identity", Qt::CaseInsensitive) != 0)
        return;
    const QVariant stated = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (stated.isValid() && m_received < stated.toLongLong())
        throw HttpTransferError(HttpTransferError::Kind::connectionLost, QNetworkReply::RemoteHostClosedError,
                                QStringLiteral("The response ended before it was complete."));
}

void HttpLineStream::throwIfFailed() const
{
    if (std::optional<HttpTransferError> failure = HttpTransferError::of(*m_reply))
        throw *failure;
}
