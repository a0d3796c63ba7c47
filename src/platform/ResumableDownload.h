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
// resume. A transfer that receives nothing for `stallTimeout` fails as
// stalled, never as a cancel.
//
// The reply buffers at most a megabyte that the main thread has not yet
// written, so a server faster than the disk or the main thread waits rather
// than filling memory; a cancel on the main thread aborts the transfer at
// once. A size that a listing gave (`listedSize`) must be the server's too,
// and no more bytes than the stated or listed size are written.

#include <QCoroTask>
#include <QNetworkAccessManager>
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
    explicit DownloadError(const QString& message, int httpStatus = 0)
        : std::runtime_error(message.toStdString()), m_httpStatus(httpStatus)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    /// The server's refusing HTTP status, or 0 when the transfer failed otherwise.
    int httpStatus() const { return m_httpStatus; }

private:
    int m_httpStatus;
};

namespace ResumableDownload {

/// Reports the fraction received (0…1) whenever the size is known.
using Progress = std::function<void(double)>;

QCoro::Task<> fetch(QNetworkAccessManager& network, QUrl url, QString destination, Progress onProgress,
                    std::stop_token token, std::chrono::milliseconds stallTimeout = std::chrono::seconds(60));

/// Reports the bytes of the file present so far (a resumed part included) and
/// the whole size when the server gives it; no report at the end.
using ByteProgress = std::function<void(qint64 received, std::optional<qint64> total)>;

/// Whether a whole-file answer must state its size. Model files must, so
/// that a cut transfer is never taken for a whole file; media servers that
/// stream an episode in chunks may not, and their files are taken as sent.
enum class SizeRule { mustBeStated, mayBeUnstated };

/// fetch() reporting bytes instead of fractions.
QCoro::Task<> fetchReportingBytes(QNetworkAccessManager& network, QUrl url, QString destination,
                                  ByteProgress onProgress, std::stop_token token,
                                  std::chrono::milliseconds stallTimeout = std::chrono::seconds(60),
                                  SizeRule sizeRule = SizeRule::mustBeStated,
                                  std::optional<qint64> listedSize = std::nullopt);

/// Where the bytes of an unfinished transfer to `destination` are kept:
/// "<destination>.part", or, when that name would pass 255 bytes, the name
/// cut at a character boundary with a hash of the whole name and ".part".
QString partialPath(const QString& destination);

} // namespace ResumableDownload
