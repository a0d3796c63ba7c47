#pragma once

// Downloads one file over HTTP(S) into a local path, resuming an earlier
// partial transfer. The bytes go to "<destination>.part" and are renamed to
// the destination only once the transfer has completed, so the destination
// is either absent or whole.
//
// Usage, in a coroutine on the main thread:
//   co_await ResumableDownload::fetch(network, url, path,
//       [](double fraction) { ... }, token);   // throws DownloadError or CancellationError
//
// A ".part" file left by an interrupted run is continued with a Range request.
// Accepted answers: 200 (the whole file, which restarts the part file), 206
// whose Content-Range starts where the part file ends, and 416 for a part
// file that is already whole (renamed) or longer than the remote file
// (restarted once from zero). Any other status fails, as does a body after
// which the part file's size differs from the stated total (Content-Length
// or the Content-Range total); the part file is then kept for the next
// resume. A transfer that receives nothing for the limits' `silence` fails
// as stalled, never as a cancel; one that keeps sending, but fewer than
// `floorBytes` in a `floorWindow` or on average less than a rate that rises
// with the time run, fails as too slow. A file whose size no
// one states may grow to `unstatedCeiling`. Nothing is written that would
// leave less than `spaceMargin` free on the destination's disk: a stated
// size is checked before the first byte, and the room before every write.
//
// The reply buffers at most a megabyte that the main thread has not yet
// written, so a server faster than the disk or the main thread waits rather
// than filling memory; a cancel on the main thread aborts the transfer at
// once. A size that a listing gave (`listedSize`) must be the server's too,
// and no more bytes than the stated or listed size are written.
// Redirects are followed here, at most 10 and never from https to a plain
// address, so each answer is judged by its own head.

#include "platform/files/DiskSpace.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>

/// A transfer that failed; what() is a user-readable description.
class DownloadError : public std::runtime_error
{
public:
    explicit DownloadError(const QString& message, int httpStatus = 0,
                           QNetworkReply::NetworkError networkError = QNetworkReply::NoError)
        : std::runtime_error(message.toStdString()), m_httpStatus(httpStatus), m_networkError(networkError)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    /// The server's refusing HTTP status, or 0 when the transfer failed otherwise.
    int httpStatus() const { return m_httpStatus; }
    /// The connection's failure (refused, host not found, dropped), or NoError
    /// when the transfer failed otherwise.
    QNetworkReply::NetworkError networkError() const { return m_networkError; }

private:
    int m_httpStatus;
    QNetworkReply::NetworkError m_networkError;
};

namespace ResumableDownload {

/// What a transfer may take besides the size it states.
struct Limits {
    /// Receiving nothing for this long ends the transfer.
    std::chrono::milliseconds silence = std::chrono::seconds(60);
    /// Receiving fewer than `floorBytes` in a `floorWindow` (counted window
    /// after window from the request) ends it too: 20 KB in five minutes,
    /// about 4 KB a minute, is far below any working connection.
    qint64 floorBytes = 20 * 1024;
    std::chrono::milliseconds floorWindow = std::chrono::minutes(5);
    /// And since the request the average must gain this many bytes a second
    /// for each minute run, judged at the end of each window (ReplyGuard):
    /// a drip just above the floor ends within the hour, an unstated body
    /// reaches the ceiling within about 3 hours or fails.
    qint64 risePerMinute = 1024;
    /// The time the rising average is judged by; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> clock;
    /// The most a file whose size nobody states may grow to: 2 GiB, more
    /// than a day of audio at 160 kbit/s.
    qint64 unstatedCeiling = qint64(2) * 1024 * 1024 * 1024;
    /// The most any file may have, stated or not; none when only the disk
    /// bounds a stated size.
    std::optional<qint64> largestFile;
    /// Room that stays free on the destination's disk.
    qint64 spaceMargin = 256 * 1024 * 1024;
    /// The bytes free on the disk that holds a folder, or none when unknown.
    std::function<std::optional<qint64>(const QString& folder)> freeSpace = DiskSpace::available;
};

/// Reports the fraction received (0…1) whenever the size is known.
using Progress = std::function<void(double)>;

QCoro::Task<> fetch(QNetworkAccessManager& network, QUrl url, QString destination, Progress onProgress,
                    std::stop_token token, Limits limits = {});

/// Reports the bytes of the file present so far (a resumed part included) and
/// the whole size when the server gives it; no report at the end.
using ByteProgress = std::function<void(qint64 received, std::optional<qint64> total)>;

/// Byte reports turned into fraction reports, when the size is known.
ByteProgress reportingFractions(Progress onProgress);

/// Whether a whole-file answer must state its size. Model files must, so
/// that a cut transfer is never taken for a whole file; media servers that
/// stream an episode in chunks may not, and their files are taken as sent.
enum class SizeRule { mustBeStated, mayBeUnstated };

/// fetch() reporting bytes instead of fractions.
QCoro::Task<> fetchReportingBytes(QNetworkAccessManager& network, QUrl url, QString destination,
                                  ByteProgress onProgress, std::stop_token token, Limits limits = {},
                                  SizeRule sizeRule = SizeRule::mustBeStated,
                                  std::optional<qint64> listedSize = std::nullopt);

/// Where the bytes of an unfinished transfer to `destination` are kept:
/// "<destination>.part", or, when that name would pass 255 bytes, the name
/// cut at a character boundary with a hash of the whole name and ".part".
QString partialPath(const QString& destination);

} // namespace ResumableDownload
