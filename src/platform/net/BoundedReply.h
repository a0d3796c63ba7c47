#pragma once

#include "platform/net/HttpTransferError.h"
#include "platform/net/ReplyGuard.h"

#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

/// Holds one whole answer to a body size and a time for the whole transfer:
/// the reply is aborted as soon as its body passes `maximumBytes` (stated by
/// the server or received) or when it has not finished by `deadline`, however
/// steadily a slow server keeps sending. A transfer time-out on the request
/// only counts silence; this counts from the start. The limits are kept by a
/// ReplyGuard, the one keeper of every outside read's bounds.
///
/// The body is read as it arrives and counted as it is read, whatever its
/// framing (stated length, chunks, or until the server closes): the reply
/// buffers at most `readBufferBytes`, so the transfer holds no more than the
/// limit and one buffer.
///
///   QNetworkReply* reply = network.get(request);
///   BoundedReply* bounds = BoundedReply::watch(*reply, {1024 * 1024, 30s});
///   ... when the reply has finished:
///   if (const std::optional<HttpTransferError> failure = bounds->failure()) ...
///   const QByteArray body = bounds->takeBody();
///
/// It lives as the reply's child, on the reply's thread.
class BoundedReply : public QObject
{
    Q_OBJECT
public:
    struct Limits {
        qint64 maximumBytes = 0;
        std::chrono::milliseconds deadline{0};
    };
    enum class Breach { none, tooLarge, tooSlow };

    /// What the reply may buffer before it is read.
    static constexpr qint64 readBufferBytes = 256 * 1024;

    /// Starts watching `reply` (the deadline counts from now).
    static BoundedReply* watch(QNetworkReply& reply, Limits limits);

    Breach breach() const;
    /// The body's bytes read so far (none once a limit was passed).
    qint64 bytesTaken() const { return m_body.size(); }
    /// The whole body, once the reply has finished without a breach.
    QByteArray takeBody();
    /// What was passed, as a clause that follows a colon: "the server sent
    /// more than 1 MB." or "the server did not finish within 30 seconds.";
    /// empty when no limit was passed.
    QString breachText() const { return m_guard->breachText(); }
    /// The passed limit as a transfer failure, or none.
    std::optional<HttpTransferError> failure() const { return m_guard->failure(); }

    /// "1 MB", "64 KB" or "1500 bytes".
    static QString sizeText(qint64 bytes) { return ReplyGuard::ceilingText(bytes); }

private:
    BoundedReply(QNetworkReply& reply, Limits limits);
    void take();

    QNetworkReply& m_reply;
    ReplyGuard* m_guard;
    QByteArray m_body;
};
