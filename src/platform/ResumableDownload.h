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

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <stop_token>

/// A transfer that failed; what() is a user-readable description.
class DownloadError : public std::runtime_error
{
public:
    explicit DownloadError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

namespace ResumableDownload {

/// Reports the fraction received (0…1) whenever the size is known.
using Progress = std::function<void(double)>;

QCoro::Task<> fetch(QNetworkAccessManager& network, QUrl url, QString destination, Progress onProgress,
                    std::stop_token token, std::chrono::milliseconds stallTimeout = std::chrono::seconds(60));

} // namespace ResumableDownload
