#pragma once

#include "platform/net/ResumableDownload.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>

#include <optional>
#include <stop_token>
#include <vector>

/// The model hub as the application uses it: a repository's file listing
/// ("<base>/api/models/<repository>/tree/main") and resumable downloads of
/// single files ("<base>/<repository>/resolve/main/<path>"). The speech
/// models and the on-device language models both come through it.
/// Main thread.
class ModelHubClient
{
public:
    /// One entry of a listing.
    struct TreeEntry {
        QString path;              ///< the entry's path in the repository, as listed
        std::optional<qint64> size; ///< the file's size in bytes
        QString type;              ///< "file" for a file; anything else is a folder
        std::optional<QByteArray> sha256; ///< the content's SHA-256 in lower-case hex, for a large-file entry
        bool isFile() const { return type == QStringLiteral("file"); }
        bool operator==(const TreeEntry&) const = default;
    };

    /// No file of a model is this large (1 TiB); a listing saying so is not believed.
    static constexpr qint64 maximumFileBytes = qint64(1) << 40;
    /// The longest a listing may take, unless a caller gives it less.
    static constexpr std::chrono::milliseconds listingDeadline = std::chrono::minutes(2);

    /// The hub's base address, a build setting.
    static QUrl defaultBaseURL();

    explicit ModelHubClient(QUrl baseURL = defaultBaseURL());
    ModelHubClient(const ModelHubClient&) = delete;
    ModelHubClient& operator=(const ModelHubClient&) = delete;

    /// The listing's address, or none when no valid address results.
    std::optional<QUrl> listingURL(const QString& repository) const;
    /// The address of one file, or none when no valid address results.
    std::optional<QUrl> fileURL(const QString& repository, const QString& path) const;

    /// The repository's entries in listed order, or none when the listing
    /// failed: no answer, a status other than 200, a body over 8 MB or not
    /// there within `deadline`, or a body that is not an array of entries
    /// (one bad element, such as a negative size or one over
    /// maximumFileBytes, fails it all). Throws only CancellationError.
    QCoro::Task<std::optional<std::vector<TreeEntry>>> listFiles(QUrl listing, std::stop_token token,
                                                                 std::chrono::milliseconds deadline = listingDeadline);

    /// The entries of a listing's body, or none when it does not decode.
    static std::optional<std::vector<TreeEntry>> decodeListing(const QByteArray& body);

    /// Downloads one file to `destination`, continuing an unfinished earlier
    /// transfer. An unfinished part that is not shorter than `expectedSize`
    /// cannot be continued (the server would refuse the range) and is
    /// started again; a file whose size the server states otherwise, or that
    /// grows past it, fails. Throws DownloadError or CancellationError.
    QCoro::Task<> download(QUrl url, QString destination, std::optional<qint64> expectedSize,
                           ResumableDownload::ByteProgress onProgress, std::stop_token token);
    /// The same, reporting the fraction received (1 at the end).
    QCoro::Task<> download(QUrl url, QString destination, std::optional<qint64> expectedSize,
                           ResumableDownload::Progress onProgress, std::stop_token token);

private:
    std::optional<QUrl> address(const QString& path) const;

    QUrl m_baseURL;
    QNetworkAccessManager m_network;
};
