#include "platform/net/ResumableDownload.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/DiskSpace.h"
#include "platform/files/FileDescriptor.h"
#include "platform/net/NetworkErrorText.h"
#include "platform/net/ReplyGuard.h"
#include "platform/tasks/CancellableWait.h"
#include "platform/tasks/DurationText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace ResumableDownload {

namespace {

// What the reply may hold before the main thread has taken it: a server
// faster than the main thread then waits instead of filling memory.
constexpr qint64 readBufferBytes = 1024 * 1024;
// The longest file name the file systems in use take.
constexpr qsizetype maximumNameBytes = 255;
const QString partSuffix = QStringLiteral(".part");

// How one request ended, when it did not fail.
enum class Outcome {
    received,        ///< the bytes are in the part file
    alreadyComplete, ///< 416 for a part file exactly as long as the remote file
    restart,         ///< 416 for a part file the remote file no longer matches
    redirected,      ///< the file is at another address
};

// Qt can hand on the first bytes of the answer a redirect leads to while the
// reply still carries the redirect's head (its Content-Length among them), so
// redirects are followed here and each answer is judged by its own head.
constexpr int maximumRedirects = 10;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct ContentRange {
    qint64 first = -1;
    std::optional<qint64> total;
};

// "bytes <first>-<last>/<total>" or "bytes */<total>"; the total may be "*".
std::optional<ContentRange> contentRangeOf(const QNetworkReply& reply)
{
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(?:(\\d+)-\\d+|\\*)/(\\d+|\\*)$"));
    const QRegularExpressionMatch match
        = pattern.match(QString::fromLatin1(reply.rawHeader("Content-Range")).trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    if (match.hasCaptured(1))
        range.first = match.captured(1).toLongLong();
    if (match.captured(2) != u"*")
        range.total = match.captured(2).toLongLong();
    return range;
}

std::optional<qint64> contentLengthOf(const QNetworkReply& reply)
{
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return std::nullopt;
    return length.toLongLong();
}

QString statusFailure(int status)
{
    return QStringLiteral("The download failed with HTTP status %1.").arg(status);
}

// One GET of the file into the part file, from `resumeFrom` on.
class Attempt
{
public:
    Attempt(QString partPath, qint64 resumeFrom, const ByteProgress& onProgress, const Limits& limits,
            SizeRule sizeRule, std::optional<qint64> listedSize, std::stop_token token)
        : m_part(std::move(partPath))
        , m_folder(QFileInfo(m_part.fileName()).absolutePath())
        , m_resumeFrom(resumeFrom)
        , m_onProgress(onProgress)
        , m_limits(limits)
        , m_sizeRule(sizeRule)
        , m_listedSize(listedSize)
        , m_token(std::move(token))
    {
    }

    QCoro::Task<Outcome> run(QNetworkAccessManager& network, const QUrl& url)
    {
        QPointer<QNetworkReply> reply = network.get(request(url));
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(), [](QNetworkReply* r) {
            r->deleteLater();
        });
        reply->setReadBufferSize(readBufferBytes);
        m_reply = reply;
        CancellableWait finished(m_token);
        QObject::connect(reply, &QNetworkReply::readyRead, finished.context(), [this] { takeBytes(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, finished.context(),
                         [this](qint64 received, qint64) { reportProgress(received); });
        QObject::connect(reply, &QNetworkReply::finished, finished.context(), finished.completer());
        m_guard = ReplyGuard::watch(*reply, {.pace = ReplyGuard::Pace{m_limits.floorBytes, m_limits.floorWindow,
                                                                      m_limits.risePerMinute},
                                             .clock = m_limits.clock});
        // On the reply's own thread the transfer stops here and now, not after
        // the events already queued for it.
        std::stop_callback abortOnCancel(m_token, [reply] {
            if (!reply)
                return;
            if (QThread::currentThread() == reply->thread())
                reply->abort();
            else
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });

        co_await finished; // throws CancellationError when cancelled first
        throwIfCancelled(m_token);
        co_return finish();
    }

    QUrl redirectTarget() const { return m_redirectTarget; }

private:
    QNetworkRequest request(const QUrl& url) const
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Byte counts and ranges must mean bytes of the file, not of a compressed body.
        request.setRawHeader("Accept-Encoding", "identity");
        request.setTransferTimeout(int(m_limits.silence.count()));
        if (m_resumeFrom > 0)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeFrom) + "-");
        return request;
    }

    // Decides once, from the response head, what the body is and where it goes.
    void begin()
    {
        if (m_begun)
            return;
        m_begun = true;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isRedirect(status))
            followRedirect(status);
        else if (status == 200)
            beginWhole();
        else if (status == 206)
            beginRest();
        else if (status == 416 && m_resumeFrom > 0)
            judgeUnsatisfiableRange();
        else
            fail(statusFailure(status), status);
        if (!m_failure && m_outcome == Outcome::received)
            checkBeforeWriting();
        // An error status already ends the reply by itself.
        const bool ending = !m_reply->isRunning() || m_reply->error() != QNetworkReply::NoError;
        if ((m_failure || m_outcome != Outcome::received) && !ending)
            m_reply->abort();
    }

    // Never from an encrypted address to a plain one, as Qt's own policy would have it.
    void followRedirect(int status)
    {
        const QByteArray location = m_reply->rawHeader("Location");
        const QUrl target = m_reply->url().resolved(QUrl::fromEncoded(location));
        const bool web = target.scheme() == u"https" || target.scheme() == u"http";
        const bool lessSafe = m_reply->url().scheme() == u"https" && target.scheme() != u"https";
        if (location.isEmpty() || !target.isValid() || !web || lessSafe) {
            fail(statusFailure(status), status);
            return;
        }
        m_redirectTarget = target;
        m_outcome = Outcome::redirected;
    }

    void beginWhole()
    {
        m_offset = 0;
        m_expectedSize = contentLengthOf(*m_reply);
        checkListedSize();
        if (!m_failure)
            openPart(QIODevice::WriteOnly | QIODevice::Truncate);
    }

    // The size a listing promised is the size the file must have, and no
    // file may be larger than the largest the caller takes.
    void checkListedSize()
    {
        if (m_expectedSize && m_limits.largestFile && *m_expectedSize > *m_limits.largestFile) {
            fail(QStringLiteral("The server's file has %1, more than the %2 this download may have.")
                     .arg(DiskSpace::sizeText(*m_expectedSize), DiskSpace::sizeText(*m_limits.largestFile)));
            return;
        }
        if (!m_listedSize)
            return;
        if (!m_expectedSize)
            m_expectedSize = m_listedSize;
        else if (*m_expectedSize != *m_listedSize)
            fail(QStringLiteral("The server's file has %1 bytes, but %2 were listed.")
                     .arg(*m_expectedSize)
                     .arg(*m_listedSize));
    }

    void beginRest()
    {
        const std::optional<ContentRange> range = contentRangeOf(*m_reply);
        if (!range || range->first != m_resumeFrom) {
            fail(QStringLiteral("The server sent another part of the file than the one asked for."));
            return;
        }
        m_offset = m_resumeFrom;
        m_expectedSize = range->total;
        if (!m_expectedSize)
            if (const std::optional<qint64> length = contentLengthOf(*m_reply))
                m_expectedSize = m_offset + *length;
        checkListedSize();
        if (m_failure)
            return;
        openPart(m_resumeFrom > 0 ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate);
    }

    // A 416 answers a range that starts at or past the remote file's end.
    void judgeUnsatisfiableRange()
    {
        const std::optional<ContentRange> range = contentRangeOf(*m_reply);
        const bool whole = range && range->total == m_resumeFrom;
        m_outcome = whole ? Outcome::alreadyComplete : Outcome::restart;
    }

    void openPart(QIODevice::OpenMode mode)
    {
        if (!m_part.open(mode))
            fail(DiskSpace::writeFailure(m_part));
    }

    // Whether the disk has room for the rest of a stated size, before the first byte.
    void checkBeforeWriting()
    {
        if (!m_expectedSize)
            return;
        const qint64 rest = *m_expectedSize - m_offset;
        const std::optional<qint64> free = m_limits.freeSpace(m_folder);
        if (free && rest + m_limits.spaceMargin > *free)
            fail(DiskSpace::noRoomSentence(m_folder, rest, *free));
    }

    // Whether `bytes` more may be written: within the ceiling of an unstated
    // size, the stated size, and the disk's room.
    std::optional<QString> refusal(qint64 bytes) const
    {
        const qint64 size = m_part.size() + bytes;
        if (m_expectedSize && size > *m_expectedSize)
            return QStringLiteral("The server sent more than the file's %1 bytes.").arg(*m_expectedSize);
        const qint64 ceiling
            = std::min(m_limits.unstatedCeiling, m_limits.largestFile.value_or(m_limits.unstatedCeiling));
        if (!m_expectedSize && size > ceiling)
            return QStringLiteral("The server sent more than %1 without stating the file's size.")
                .arg(DiskSpace::sizeText(ceiling));
        const std::optional<qint64> free = m_limits.freeSpace(m_folder);
        if (free && bytes + m_limits.spaceMargin > *free)
            return DiskSpace::fullSentence(m_folder);
        return std::nullopt;
    }

    void takeBytes()
    {
        if (m_token.stop_requested())
            return; // nothing more is written once cancelled
        begin();
        if (m_failure || !m_part.isOpen())
            return;
        const QByteArray bytes = m_reply->readAll();
        m_guard->count(bytes.size());
        if (const std::optional<QString> refused = refusal(bytes.size())) {
            fail(*refused);
            m_reply->abort();
            return;
        }
        // Flushed at once, so what has arrived survives an interrupted run.
        if (m_part.write(bytes) != bytes.size() || !m_part.flush()) {
            fail(DiskSpace::writeFailure(m_part));
            m_reply->abort();
        }
    }

    void reportProgress(qint64 received) const
    {
        if (m_onProgress)
            m_onProgress(m_offset + received, m_expectedSize);
    }

    void fail(const QString& message, int httpStatus = 0)
    {
        if (!m_failure) {
            m_failure = message;
            m_failureStatus = httpStatus;
        }
    }

    Outcome finish()
    {
        // What is still buffered is written; a reply without a body (204, 304,
        // 416) is judged here by its status. One that failed before its head is not.
        if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            takeBytes();
        m_part.close();
        if (m_failure)
            throw DownloadError(*m_failure, m_failureStatus);
        // A server that keeps the connection alive with a trickle is no better than a silent one.
        if (m_guard->breach() != ReplyGuard::Breach::none)
            throw DownloadError(QStringLiteral("The download was too slow: ") + m_guard->breachText());
        if (m_outcome != Outcome::received)
            return m_outcome;
        // Only an abort from the transfer time-out gets here: a cancel threw above.
        if (m_reply->error() == QNetworkReply::OperationCanceledError)
            throw DownloadError(QStringLiteral("The download stalled: nothing arrived for %1.")
                                    .arg(DurationText::of(m_limits.silence)));
        if (m_reply->error() != QNetworkReply::NoError)
            throw DownloadError(NetworkErrorText::sentence(m_reply->error()), 0, m_reply->error());
        checkComplete();
        return Outcome::received;
    }

    void checkComplete() const
    {
        const qint64 size = QFileInfo(m_part.fileName()).size();
        if (!m_expectedSize) {
            if (m_sizeRule == SizeRule::mayBeUnstated)
                return;
            throw DownloadError(QStringLiteral("The server did not state the file's size, so the download "
                                               "cannot be checked."));
        }
        if (size != *m_expectedSize)
            throw DownloadError(QStringLiteral("The download ended before the file was complete (%1 of %2 bytes).")
                                    .arg(size)
                                    .arg(*m_expectedSize));
    }

    QFile m_part;
    QString m_folder;
    qint64 m_resumeFrom;
    const ByteProgress& m_onProgress;
    const Limits& m_limits;
    SizeRule m_sizeRule;
    std::optional<qint64> m_listedSize;
    std::stop_token m_token;
    QPointer<QNetworkReply> m_reply;
    bool m_begun = false;
    qint64 m_offset = 0;
    std::optional<qint64> m_expectedSize;
    ReplyGuard* m_guard = nullptr;
    std::optional<QString> m_failure;
    int m_failureStatus = 0;
    Outcome m_outcome = Outcome::received;
    QUrl m_redirectTarget;
};

// One request of the file from `resumeFrom` on, through its redirects.
QCoro::Task<Outcome> throughRedirects(QNetworkAccessManager& network, QUrl url, const QString& partPath, qint64 resumeFrom,
                             const ByteProgress& onProgress, const Limits& limits, SizeRule sizeRule,
                             std::optional<qint64> listedSize, std::stop_token token)
{
    for (int hop = 0; hop <= maximumRedirects; ++hop) {
        Attempt attempt(partPath, resumeFrom, onProgress, limits, sizeRule, listedSize, token);
        const Outcome outcome = co_await attempt.run(network, url);
        if (outcome != Outcome::redirected)
            co_return outcome;
        url = attempt.redirectTarget();
    }
    throw DownloadError(QStringLiteral("The server redirected the download more than %1 times.").arg(maximumRedirects));
}

qint64 partSize(const QString& partPath)
{
    const QFileInfo info(partPath);
    return info.isFile() ? info.size() : 0;
}

// The whole file replaces what was at the destination in one step, once it
// is on disk: until then the earlier file stays, whatever stops the process.
void moveIntoPlace(const QString& partPath, const QString& destination)
{
    const QByteArray part = QFile::encodeName(partPath);
    const FileDescriptor written(::open(part.constData(), O_RDONLY | O_CLOEXEC));
    if (!written.isOpen() || ::fsync(written.get()) != 0
        || ::rename(part.constData(), QFile::encodeName(destination).constData()) != 0)
        throw DownloadError(QStringLiteral("The downloaded file could not be moved into place."));
    AtomicFile::syncFolder(QFileInfo(destination).absolutePath()); // the name is in place either way; this only makes it last
}

} // namespace

QString partialPath(const QString& destination)
{
    const QString name = QFileInfo(destination).fileName();
    const QByteArray bytes = name.toUtf8();
    if (bytes.size() + partSuffix.size() <= maximumNameBytes)
        return destination + partSuffix;
    // Too long with the suffix: a shortened name, told apart from others
    // that begin alike by a hash of the whole one.
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(8);
    qsizetype cut = maximumNameBytes - partSuffix.size() - hash.size() - 1;
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut; // not inside a character's bytes
    const QString shortened = QString::fromUtf8(bytes.left(cut)) + u'-' + QString::fromLatin1(hash) + partSuffix;
    return destination.left(destination.size() - name.size()) + shortened;
}

ByteProgress reportingFractions(Progress onProgress)
{
    if (!onProgress)
        return {};
    return [onProgress = std::move(onProgress)](qint64 received, std::optional<qint64> total) {
        if (total && *total > 0)
            onProgress(std::min(1.0, static_cast<double>(received) / static_cast<double>(*total)));
    };
}

QCoro::Task<> fetch(QNetworkAccessManager& network, QUrl url, QString destination, Progress onProgress,
                    std::stop_token token, Limits limits)
{
    co_await fetchReportingBytes(network, std::move(url), destination, reportingFractions(onProgress), token,
                                 std::move(limits));
    if (onProgress)
        onProgress(1.0);
}

QCoro::Task<> fetchReportingBytes(QNetworkAccessManager& network, QUrl url, QString destination,
                                  ByteProgress onProgress, std::stop_token token, Limits limits,
                                  SizeRule sizeRule, std::optional<qint64> listedSize)
{
    throwIfCancelled(token);
    QDir().mkpath(QFileInfo(destination).absolutePath());
    const QString partPath = partialPath(destination);

    if (co_await throughRedirects(network, url, partPath, partSize(partPath), onProgress, limits, sizeRule, listedSize, token)
        == Outcome::restart) {
        QFile::remove(partPath);
        co_await throughRedirects(network, url, partPath, 0, onProgress, limits, sizeRule, listedSize, token);
    }
    moveIntoPlace(partPath, destination);
}

} // namespace ResumableDownload
