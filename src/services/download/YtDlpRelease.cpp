#include "services/download/YtDlpRelease.h"

#include "platform/CancellationError.h"
#include "platform/FileError.h"
#include "platform/NetworkErrorText.h"
#include "services/download/DownloadTransferError.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <memory>

namespace {

// A transfer that moves no bytes for this long is given up.
constexpr int inactivityTimeoutMs = 60'000;

struct LaterDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

int httpStatus(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : -1;
}

// Errors from 100 up describe an HTTP answer (or the proxy's), which the
// caller judges by its status; those below are failures of the connection.
bool failedBelowHttp(const QNetworkReply& reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return false;
    return httpStatus(reply) < 0 || error < QNetworkReply::ProxyConnectionRefusedError;
}

} // namespace

namespace YtDlpRelease {

QCoro::Task<int> transfer(QNetworkAccessManager& network, QUrl url, QIODevice& sink, QCryptographicHash* hash,
                          std::stop_token token)
{
    throwIfCancelled(token);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(inactivityTimeoutMs);
    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(network.get(request));
    QNetworkReply* const answer = reply.get();

    std::optional<QString> writeError;
    const auto drain = [answer, &sink, hash, &writeError] {
        const QByteArray bytes = answer->readAll();
        if (bytes.isEmpty() || writeError || httpStatus(*answer) != 200)
            return;
        if (sink.write(bytes) != bytes.size()) {
            writeError = sink.errorString();
            answer->abort();
            return;
        }
        if (hash)
            hash->addData(bytes);
    };
    QObject::connect(answer, &QIODevice::readyRead, answer, drain);
    std::stop_callback abortOnStop(token, [answer] {
        QMetaObject::invokeMethod(answer, [answer] { answer->abort(); });
    });

    co_await answer;
    throwIfCancelled(token);
    drain();
    if (writeError)
        throw FileError(*writeError);
    if (failedBelowHttp(*answer))
        throw DownloadTransferError(answer->error(), NetworkErrorText::sentence(answer->error()));
    co_return httpStatus(*answer);
}

std::optional<QByteArray> publishedChecksum(const QByteArray& sums, const QString& asset)
{
    static const QRegularExpression entry(QStringLiteral("^([0-9A-Fa-f]{64}) [ *](.+)$"));
    for (const QByteArray& line : sums.split('\n')) {
        const QRegularExpressionMatch match = entry.match(QString::fromUtf8(line).trimmed());
        if (match.hasMatch() && match.captured(2) == asset)
            return match.captured(1).toLower().toLatin1();
    }
    return std::nullopt;
}

} // namespace YtDlpRelease
