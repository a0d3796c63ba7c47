/*
 * Gathers a reply's body piece by piece while a ReplyGuard keeps the limits; once the guard
 * reports a breach, the gathered bytes are dropped and no more are taken.
 */
#include "platform/net/BoundedReply.h"

#include <utility>

BoundedReply* BoundedReply::watch(QNetworkReply& reply, Limits limits)
{
    return new BoundedReply(reply, limits);
}

BoundedReply::BoundedReply(QNetworkReply& reply, Limits limits)
    : QObject(&reply)
    , m_reply(reply)
    , m_guard(ReplyGuard::watch(reply, {.maximumBytes = limits.maximumBytes, .deadline = limits.deadline}))
{
    reply.setReadBufferSize(readBufferBytes);
    connect(m_guard, &ReplyGuard::breached, this, [this] { m_body = {}; });
    connect(&reply, &QNetworkReply::readyRead, this, &BoundedReply::take);
    connect(&reply, &QNetworkReply::finished, this, &BoundedReply::take);
}

BoundedReply::Breach BoundedReply::breach() const
{
    switch (m_guard->breach()) {
    case ReplyGuard::Breach::none:
        return Breach::none;
    case ReplyGuard::Breach::tooLarge:
        return Breach::tooLarge;
    case ReplyGuard::Breach::tooLate:
    case ReplyGuard::Breach::belowFloor:
    case ReplyGuard::Breach::belowRisingAverage:
        break;
    }
    return Breach::tooSlow;
}

void BoundedReply::take()
{
    if (m_guard->breach() != ReplyGuard::Breach::none || !m_reply.isOpen())
        return;
    const qint64 waiting = m_reply.bytesAvailable();
    // Bytes are counted before they are read, so a piece the guard refuses never enters the body.
    if (waiting > 0 && m_guard->count(waiting))
        m_body += m_reply.read(waiting);
}

QByteArray BoundedReply::takeBody()
{
    // A caller may be resumed by the finished signal before this object's own slot has run, so
    // bytes still buffered are fetched first. A second call returns an empty array.
    take();
    return std::exchange(m_body, {});
}
