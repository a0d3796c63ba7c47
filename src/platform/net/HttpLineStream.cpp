#include "platform/net/HttpLineStream.h"

#include "platform/net/HttpTransferError.h"
#include "platform/net/ReplyGuard.h"
#include "platform/tasks/CancellableWait.h"
#include "platform/tasks/CancellationError.h"

#include <algorithm>

namespace {

// Consumed bytes are dropped from the front of the buffer once they are
// this many, so a long body never moves its whole buffer once per line.
constexpr qsizetype compactThreshold = 64 * 1024;
// What the reply may hold that the reader has not taken yet.
constexpr qint64 readBufferBytes = 256 * 1024;

bool isSentOverHttp(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

HttpLineStream::HttpLineStream(QNetworkAccessManager& manager, QNetworkRequest request, const QByteArray& verb,
                               const QByteArray& body, std::stop_token token)
    : HttpLineStream(manager, std::move(request), verb, body, std::move(token), Limits())
{
}

HttpLineStream::HttpLineStream(QNetworkAccessManager& manager, QNetworkRequest request, const QByteArray& verb,
                               const QByteArray& body, std::stop_token token, Limits limits)
    : m_limits(limits)
    , m_token(std::move(token))
{
    if (m_token.stop_requested() || !isSentOverHttp(request.url()))
        return;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
    m_reply = reply;
    reply->setReadBufferSize(readBufferBytes);
    m_guard = ReplyGuard::watch(*reply, {.maximumBytes = m_limits.maximumBytes, .deadline = m_limits.deadline});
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
            throwIfBreached();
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
        throwIfLineTooLong();
        if (m_reply->isFinished()) {
            throwIfBreached();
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
        if (!m_guard->count(bytes.size()))
            return; // past the ceiling: the reply is aborted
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

QCoro::Task<HttpLineStream::BodyText> HttpLineStream::restOfBody(qsizetype atMost)
{
    BodyText body;
    while (true) {
        throwIfCancelled(m_token);
        if (!m_reply)
            co_return body;
        takeArrivedBytes();
        while (std::optional<QByteArray> line = takeLine())
            body.text += *line;
        // A line still under way counts too, so one endless line is cut like many.
        if (body.text.size() + (m_buffer.size() - m_start) > atMost) {
            body.text += m_buffer.mid(m_start);
            m_start = m_scanned = m_buffer.size();
            body.text.truncate(atMost);
            body.cut = true;
            abortLater(m_reply);
            co_return body;
        }
        if (m_reply->isFinished()) {
            throwIfBreached();
            throwIfFailed();
            throwIfShort();
            if (std::optional<QByteArray> rest = takeRest())
                body.text += *rest;
            co_return body;
        }
        co_await waitForActivity();
    }
}

// The limits' words as a sentence of its own.
void HttpLineStream::throwIfBreached() const
{
    if (std::optional<HttpTransferError> breach = m_guard->failure()) {
        QString sentence = breach->message();
        sentence[0] = sentence[0].toUpper();
        throw HttpTransferError(breach->kind(), breach->code(), sentence);
    }
}

// A line is handed out only whole, so one that never ends would fill memory.
void HttpLineStream::throwIfLineTooLong()
{
    if (!m_lineTooLong && m_buffer.size() - m_start <= m_limits.longestLine)
        return;
    m_lineTooLong = true;
    m_buffer.clear();
    m_start = m_scanned = 0;
    if (m_reply->isRunning())
        m_reply->abort();
    throw HttpTransferError(HttpTransferError::Kind::tooLarge, QNetworkReply::OperationCanceledError,
                            QStringLiteral("The server sent a line longer than %1.")
                                .arg(ReplyGuard::ceilingText(m_limits.longestLine)));
}
