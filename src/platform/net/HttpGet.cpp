/*
 * Sends one GET, suspends until the reply finishes and returns its status and body; the coroutine
 * owns the reply throughout.
 */
#include "platform/net/HttpGet.h"

#include "platform/net/HttpTransferError.h"
#include "platform/tasks/CancellationError.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>

#include <memory>

namespace HttpGet {

namespace {

// The coroutine may resume inside the reply's own finished signal, where a direct delete would
// destroy the sender.
struct LaterDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

} // namespace

QCoro::Task<Reply> fetch(QNetworkAccessManager& network, QNetworkRequest request, BoundedReply::Limits limits,
                         std::stop_token token)
{
    throwIfCancelled(token);
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(network.get(request));
    QNetworkReply* const answer = reply.get();
    BoundedReply* const bounds = BoundedReply::watch(*answer, limits);
    // Declared after the reply, so it is unregistered before the reply is given up for deletion.
    std::stop_callback abortOnStop(token, [answer] {
        QMetaObject::invokeMethod(answer, [answer] { answer->abort(); });
    });

    co_await answer;
    // Cancelling and passing a limit both abort the reply, so they are tested before its general
    // error, which would hide the cause.
    throwIfCancelled(token);
    if (const std::optional<HttpTransferError> breach = bounds->failure())
        throw *breach;
    if (const std::optional<HttpTransferError> failure = HttpTransferError::of(*answer))
        throw *failure;
    const QVariant status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    co_return Reply{status.isValid() ? status.toInt() : -1, bounds->takeBody()};
}

} // namespace HttpGet
