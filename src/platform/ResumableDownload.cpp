/*
 * Streams an HTTP response into a part file and renames it to the destination at the end. The
 * coroutine sets up the request and the signal handlers, then suspends; the handlers open the part
 * file, write each piece and report progress until the reply finishes. Write errors are kept in a
 * shared string and thrown after the wait, since handlers cannot throw into the coroutine. The
 * variant that reports fractions only wraps the one that reports bytes.
 */
#include "platform/ResumableDownload.h"

#include "platform/CancellableWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace ResumableDownload {

namespace {

QString describe(QNetworkReply& reply)
{
    // Reads as 0 when no HTTP answer came, so the reply's own error text is used.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return QStringLiteral("The download failed with HTTP status %1.").arg(status);
    return reply.errorString();
}

} // namespace

QString partialPath(const QString& destination)
{
    return destination + QStringLiteral(".part");
}

QCoro::Task<> fetch(QNetworkAccessManager& network, QUrl url, QString destination, Progress onProgress,
                    std::stop_token token)
{
    ByteProgress bytes;
    if (onProgress)
        bytes = [onProgress](qint64 received, std::optional<qint64> total) {
            // Without a known, non-zero total there is no fraction to give, so the report is
            // skipped.
            if (total && *total > 0)
                onProgress(std::min(1.0, static_cast<double>(received) / static_cast<double>(*total)));
        };
    co_await fetchReportingBytes(network, std::move(url), destination, std::move(bytes), token);
    // Reached only when the transfer did not throw; it also gives a final report where no size was
    // ever known.
    if (onProgress)
        onProgress(1.0);
}

QCoro::Task<> fetchReportingBytes(QNetworkAccessManager& network, QUrl url, QString destination,
                                  ByteProgress onProgress, std::stop_token token)
{
    throwIfCancelled(token);
    QDir().mkpath(QFileInfo(destination).absolutePath());
    const QString partPath = partialPath(destination);
    auto part = std::make_shared<QFile>(partPath);
    // The length of the part file is the first byte still needed: 300 bytes on disk ask for
    // "bytes=300-".
    const qint64 resumeFrom = QFileInfo(partPath).isFile() ? QFileInfo(partPath).size() : 0;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (resumeFrom > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(resumeFrom) + "-");
    QPointer<QNetworkReply> reply = network.get(request);
    // Deletion is left to the event loop, so the reply is not destroyed while one of its own
    // signals is being handled.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(), [](QNetworkReply* r) {
        r->deleteLater();
    });

    bool opened = false;
    qint64 offset = 0;
    QString writeError;
    CancellableWait finished(token);
    // Opens the part file once the status is known: 206 appends, anything else restarts.
    auto openPart = [&]() -> bool {
        // Later calls do not reopen the file, which would truncate it again; they repeat the
        // outcome of the first.
        if (opened)
            return writeError.isEmpty();
        opened = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool resumes = status == 206 && resumeFrom > 0;
        // Stays 0 when the server sends the whole file again, so progress does not count the
        // discarded part.
        offset = resumes ? resumeFrom : 0;
        if (!part->open(resumes ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
            writeError = part->errorString();
            // Ends the transfer so that the wait completes; the saved text then explains the
            // failure.
            reply->abort();
            return false;
        }
        return true;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, finished.context(), [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The body of a redirect or an error page is not file content and must not be appended to
        // what a later run resumes.
        if (status >= 300 || !openPart())
            return;
        const QByteArray bytes = reply->readAll();
        // Flushed at once, so what has arrived survives an interrupted run.
        if (part->write(bytes) != bytes.size() || !part->flush()) {
            writeError = part->errorString();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, finished.context(), [&](qint64 received, qint64 total) {
        // The reply counts only this response: with 300 bytes resumed and 200 of 700 received, the
        // report is 500 of 1000.
        if (onProgress)
            onProgress(offset + received, total > 0 ? std::optional<qint64>(offset + total) : std::nullopt);
    });
    QObject::connect(reply, &QNetworkReply::finished, finished.context(), finished.completer());
    std::stop_callback abortOnCancel(token, [reply] {
        if (reply)
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });

    co_await finished; // throws CancellationError when cancelled first
    // Checked before the reply's error, because the abort after a failed write leaves a
    // cancellation error there that would hide the real cause.
    if (!writeError.isEmpty())
        throw DownloadError(QStringLiteral("The file could not be written: %1").arg(writeError));
    if (reply->error() != QNetworkReply::NoError) {
        // The part file is closed but not removed, so the next run can continue it.
        part->close();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        throw DownloadError(describe(*reply), status >= 400 ? status : 0);
    }
    // No readyRead comes for an empty body, so the part file may not exist yet, and the rename
    // below needs it.
    if (!openPart()) // an empty body
        throw DownloadError(QStringLiteral("The file could not be written: %1").arg(writeError));
    part->write(reply->readAll());
    part->close();
    // QFile::rename does not replace an existing file, so an earlier one has to go first.
    QFile::remove(destination);
    if (!QFile::rename(partPath, destination))
        throw DownloadError(QStringLiteral("The downloaded file could not be moved into place."));
}

} // namespace ResumableDownload
