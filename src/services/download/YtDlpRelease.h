#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>
#include <stop_token>

class QCryptographicHash;
class QIODevice;
class QNetworkAccessManager;

/// Fetching files of a yt-dlp release over HTTP.
namespace YtDlpRelease {

/// GETs `url`, following redirects, and writes the body of a 200 answer to
/// `sink` (and into `hash` when given). Returns the HTTP status, -1 when the
/// answer was not HTTP. Throws DownloadTransferError when the transfer
/// failed below HTTP, FileError when `sink` refused bytes, and
/// CancellationError when `token` was cancelled (the request is aborted).
QCoro::Task<int> transfer(QNetworkAccessManager& network, QUrl url, QIODevice& sink, QCryptographicHash* hash,
                          std::stop_token token);

/// The lower-case hex SHA-256 that a "SHA2-256SUMS" list ("<hex>  <name>"
/// or "<hex> *<name>" per line) gives for `asset`; none when it lists none.
std::optional<QByteArray> publishedChecksum(const QByteArray& sums, const QString& asset);

} // namespace YtDlpRelease
