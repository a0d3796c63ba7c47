/*
 * Downloads a release's executable and checksum list, and computes or looks up the SHA-256 values
 * that a caller compares; no comparison happens here. The executable goes to disk through
 * ResumableDownload, while the list is held in memory through HttpGet. Transfer failures are
 * translated into the installer's error types, and other exceptions, such as cancellation, pass
 * through unchanged. Both checksum functions return lower-case hex, so their results can be
 * compared byte for byte.
 */
#include "services/download/YtDlpRelease.h"

#include "platform/net/HttpGet.h"
#include "platform/net/HttpTransferError.h"
#include "services/download/DownloadServiceError.h"
#include "services/download/DownloadTransferError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {

// Far above any build of the tool, far below what an endless body would write.
constexpr qint64 largestExecutable = 256 * 1024 * 1024;

// Clears both the finished file and the partial one. QFile::remove() merely returns false for a
// missing file, so this can run before a download as well as after a failure.
void removeDownload(const QString& destination)
{
    QFile::remove(destination);
    QFile::remove(ResumableDownload::partialPath(destination));
}

// A failed download said as the installer's own failure: a refusing status as
// "HTTP <status>", a connection's failure as a transfer error, a passed limit in words.
[[noreturn]] void throwAsFetchFailure(const DownloadError& error)
{
    // The status is tested first, so an error carrying both a status of 404 and a network error is
    // reported as "HTTP 404".
    if (error.httpStatus() != 0)
        throw DownloadServiceError::binaryDownloadFailed(QStringLiteral("HTTP %1").arg(error.httpStatus()));
    if (error.networkError() != QNetworkReply::NoError)
        throw DownloadTransferError(error.networkError(),
                                    DownloadServiceError::messageFor(DownloadServiceError::Case::binaryDownloadFailed,
                                                                     error.message()));
    throw DownloadServiceError::binaryDownloadFailed(error.message());
}

} // namespace

namespace YtDlpRelease {

ResumableDownload::Limits Limits::executableDefaults()
{
    ResumableDownload::Limits limits;
    // The same ceiling serves both fields, so a download whose size is not stated in advance gets
    // no more room than any other.
    limits.unstatedCeiling = largestExecutable;
    limits.largestFile = largestExecutable;
    return limits;
}

// The parameters taken by value live in the coroutine's frame across the suspension; `network` is
// a reference and must outlive the task.
QCoro::Task<> fetchExecutable(QNetworkAccessManager& network, QUrl url, QString destination,
                              ResumableDownload::Limits limits, std::stop_token token)
{
    // A fresh name every time: nothing is resumed, so nothing left over is trusted.
    removeDownload(destination);
    std::optional<DownloadError> failure;
    try {
        // `destination` is copied, not moved, because the cleanup below still needs it.
        co_await ResumableDownload::fetchReportingBytes(network, std::move(url), destination, {}, token,
                                                        std::move(limits),
                                                        ResumableDownload::SizeRule::mayBeUnstated);
    } catch (const DownloadError& error) {
        // Kept for translation after the handler has ended; exceptions of other types are cleaned
        // up after and rethrown as they are.
        failure = error;
    } catch (...) {
        removeDownload(destination);
        throw;
    }
    if (failure) {
        removeDownload(destination);
        throwAsFetchFailure(*failure);
    }
}

QCoro::Task<QByteArray> fetchChecksums(QNetworkAccessManager& network, QUrl url, BoundedReply::Limits limits,
                                       std::stop_token token)
{
    QNetworkRequest request(url);
    // Follows redirects but refuses one that leads from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    HttpGet::Reply reply;
    std::optional<QString> failure;
    try {
        reply = co_await HttpGet::fetch(network, request, limits, token);
    } catch (const HttpTransferError& error) {
        failure = error.message();
    }
    if (failure) {
        (*failure)[0] = failure->at(0).toLower(); // a clause after the colon
        throw DownloadServiceError::binaryDownloadFailed(
            QStringLiteral("the published checksums could not be read: %1").arg(*failure));
    }
    // An error page must not be parsed as a checksum list, so any status but 200 ends here.
    if (reply.status != 200)
        throw DownloadServiceError::binaryDownloadFailed(
            QStringLiteral("the published checksums could not be read (HTTP %1)").arg(reply.status));
    co_return reply.body;
}

std::optional<QByteArray> fileChecksum(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData() reads the device to its end and returns false on a read error, so a partly read
    // file yields no checksum.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return std::nullopt;
    return hash.result().toHex();
}

std::optional<QByteArray> publishedChecksum(const QByteArray& sums, const QString& asset)
{
    // Expects exactly 64 hex digits, a space, then a second space or "*", and takes the rest as
    // the name.
    static const QRegularExpression entry(QStringLiteral("^([0-9A-Fa-f]{64}) [ *](.+)$"));
    for (const QByteArray& line : sums.split('\n')) {
        // Trimming also removes the "\r" of a list with Windows line ends, which would otherwise
        // stay in the name.
        const QRegularExpressionMatch match = entry.match(QString::fromUtf8(line).trimmed());
        // The name must match in full, so an entry for "yt-dlp" does not answer for
        // "yt-dlp_linux"; the first matching entry wins.
        if (match.hasMatch() && match.captured(2) == asset)
            return match.captured(1).toLower().toLatin1();
    }
    return std::nullopt;
}

} // namespace YtDlpRelease
