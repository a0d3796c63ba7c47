#pragma once

#include "platform/net/BoundedReply.h"
#include "platform/net/ResumableDownload.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>
#include <stop_token>

class QNetworkAccessManager;

/// Fetching the files of a yt-dlp release over HTTP, each within its bounds.
namespace YtDlpRelease {

/// What a release's files may take: the executable (some 35 MB) as a file
/// download with its pace, disk room and a ceiling well above any build, and
/// the checksum list (a few hundred bytes per asset) as one small answer.
struct Limits {
    ResumableDownload::Limits executable = executableDefaults();
    BoundedReply::Limits checksums{64 * 1024, std::chrono::minutes(1)};

    static ResumableDownload::Limits executableDefaults();
};

/// Downloads the executable at `url` (redirects followed) to `destination`,
/// which holds the whole file afterwards; on failure nothing is left there or
/// beside it. Throws DownloadServiceError (binaryDownloadFailed: "HTTP " and
/// the status for another answer than 200, or what passed a limit),
/// DownloadTransferError when the transfer failed below HTTP, and
/// CancellationError when `token` was cancelled.
QCoro::Task<> fetchExecutable(QNetworkAccessManager& network, QUrl url, QString destination,
                              ResumableDownload::Limits limits, std::stop_token token);

/// The checksum list at `url` (redirects followed). Throws
/// DownloadServiceError when it cannot be read or passes `limits`, and
/// CancellationError when `token` was cancelled.
QCoro::Task<QByteArray> fetchChecksums(QNetworkAccessManager& network, QUrl url, BoundedReply::Limits limits,
                                       std::stop_token token);

/// The lower-case hex SHA-256 of the file at `path`; none when it cannot be read.
std::optional<QByteArray> fileChecksum(const QString& path);

/// The lower-case hex SHA-256 that a "SHA2-256SUMS" list ("<hex>  <name>"
/// or "<hex> *<name>" per line) gives for `asset`; none when it lists none.
std::optional<QByteArray> publishedChecksum(const QByteArray& sums, const QString& asset);

} // namespace YtDlpRelease
