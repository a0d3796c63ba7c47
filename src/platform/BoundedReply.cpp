/*
 * Drains a network reply into memory under a byte limit and a deadline. The reply's own signals
 * drive it: headers trigger an early size check, and arriving data moves into the body. A breach
 * from either check or from the timer ends in stop(), which keeps the first breach, drops the body
 * and aborts the transfer.
 */
#include "platform/BoundedReply.h"

#include <utility>

BoundedReply* BoundedReply::watch(QNetworkReply& reply, Limits limits)
{
    // The reply becomes the parent, so the watcher is deleted with it and the caller must not
    // delete it.
    return new BoundedReply(reply, limits);
}

BoundedReply::BoundedReply(QNetworkReply& reply, Limits limits)
    : QObject(&reply)
    , m_reply(reply)
    , m_limits(limits)
{
    // Caps what the reply buffers by itself, so bytes have to pass the check in take() before more
    // pile up.
    reply.setReadBufferSize(readBufferBytes);
    connect(&reply, &QNetworkReply::metaDataChanged, this, &BoundedReply::checkStatedSize);
    connect(&reply, &QNetworkReply::readyRead, this, &BoundedReply::take);
    connect(&reply, &QNetworkReply::finished, this, &BoundedReply::take);
    connect(&reply, &QNetworkReply::finished, &m_deadline, &QTimer::stop);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { stop(Breach::tooSlow); });
    m_deadline.start(m_limits.deadline);
}

void BoundedReply::checkStatedSize()
{
    const QVariant length = m_reply.header(QNetworkRequest::ContentLengthHeader);
    // A missing length passes here; take() still counts what really arrives.
    if (length.isValid() && length.toLongLong() > m_limits.maximumBytes)
        stop(Breach::tooLarge);
}

void BoundedReply::take()
{
    if (m_breach != Breach::none)
        return;
    const qint64 waiting = m_reply.bytesAvailable();
    // Checked before reading: with a limit of 100, 90 bytes held and 15 waiting make 105, so
    // nothing more is read.
    if (m_body.size() + waiting > m_limits.maximumBytes) {
        stop(Breach::tooLarge);
        return;
    }
    if (waiting > 0)
        m_body += m_reply.read(waiting);
}

QByteArray BoundedReply::takeBody()
{
    take();
    // Leaves the body empty, so a second call returns only bytes that came later.
    return std::exchange(m_body, {});
}

void BoundedReply::stop(Breach breach)
{
    if (m_breach != Breach::none)
        return;
    // Set before abort(), which emits finished and so re-enters take(); the recorded breach makes
    // that call return at once.
    m_breach = breach;
    m_body = {};
    m_deadline.stop();
    if (!m_reply.isFinished())
        m_reply.abort();
}

QString BoundedReply::sizeText(qint64 bytes)
{
    constexpr qint64 kilobyte = 1024;
    constexpr qint64 megabyte = 1024 * kilobyte;
    // Only exact multiples get the larger unit: 2048 gives "2 KB", but 1536 stays "1536 bytes".
    if (bytes >= megabyte && bytes % megabyte == 0)
        return QStringLiteral("%1 MB").arg(bytes / megabyte);
    if (bytes >= kilobyte && bytes % kilobyte == 0)
        return QStringLiteral("%1 KB").arg(bytes / kilobyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString BoundedReply::breachText() const
{
    switch (m_breach) {
    case Breach::tooLarge:
        return QStringLiteral("the server sent more than %1.").arg(sizeText(m_limits.maximumBytes));
    case Breach::tooSlow:
        return QStringLiteral("the server did not finish within %1 seconds.")
            .arg(QString::number(double(m_limits.deadline.count()) / 1000.0));
    case Breach::none:
        break;
    }
    return {};
}

std::optional<HttpTransferError> BoundedReply::failure() const
{
    switch (m_breach) {
    case Breach::tooLarge:
        return HttpTransferError(HttpTransferError::Kind::tooLarge, QNetworkReply::OperationCanceledError,
                                 breachText());
    case Breach::tooSlow:
        return HttpTransferError(HttpTransferError::Kind::timedOut, QNetworkReply::OperationCanceledError,
                                 breachText());
    case Breach::none:
        break;
    }
    return std::nullopt;
}
