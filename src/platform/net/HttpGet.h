#pragma once

// One plain GET whose whole answer is wanted at once (a listing, a lookup).
//
// Usage, in a coroutine on the main thread:
//   HttpGet::Reply reply = co_await HttpGet::fetch(network, request, {1024 * 1024, 30s}, token);
//   if (reply.status == 200) parse(reply.body);
//
// Throws HttpTransferError when the transfer failed below HTTP (no
// connection, time-out), when the body passed the limits' size or the whole
// transfer their deadline (kinds tooLarge and timedOut), and CancellationError
// when `token` was cancelled; an answer with any HTTP status is returned,
// body and all.

#include "platform/net/BoundedReply.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <stop_token>

namespace HttpGet {

struct Reply {
    int status = -1; ///< the HTTP status, -1 when the answer was not HTTP
    QByteArray body;
};

QCoro::Task<Reply> fetch(QNetworkAccessManager& network, QNetworkRequest request, BoundedReply::Limits limits,
                         std::stop_token token);

} // namespace HttpGet
