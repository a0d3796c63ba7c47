/*
 * Builds hub addresses, reads a repository's file listing and downloads single files. listingURL
 * and fileURL both go through address, and the caller hands their result back to listFiles or
 * download. A listing is fetched under size and time limits and decoded strictly; a transfer
 * error, a status other than 200 and a bad body all end as none. A failed download is thrown to
 * the caller instead. Both kinds of transfer use the network manager the client owns, so the
 * client must outlive the tasks it returns.
 */
#include "services/hub/ModelHubClient.h"

#include "BuildSettings.h"
#include "library/folder/JsonFields.h"
#include "platform/net/HttpGet.h"
#include "platform/net/HttpTransferError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>


namespace {

// Silence that ends a listing, within its deadline.
constexpr std::chrono::milliseconds listingSilence = std::chrono::seconds(30);
// A model's listing is a few kilobytes; a hub pages long ones.
constexpr qint64 listingLimitBytes = 8 * 1024 * 1024;

// A large-file entry carries its content's hash as "lfs": {"oid": <hex>};
// anything else there is no hash.
std::optional<QByteArray> sha256Of(const QJsonObject& object)
{
    const QJsonValue lfs = object.value(QStringLiteral("lfs"));
    const std::optional<QString> oid
        = lfs.isObject() ? JsonFields::string(lfs.toObject(), QStringLiteral("oid")) : std::nullopt;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    // Only 64 lower-case hex digits count as a hash, the form QByteArray::toHex gives, so a plain
    // byte comparison is enough later. A hash in capitals is treated as absent, and the entry
    // itself stays valid.
    if (!oid || !hex.match(*oid).hasMatch())
        return std::nullopt;
    return oid->toLatin1();
}

std::optional<ModelHubClient::TreeEntry> decodeEntry(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QString> path = JsonFields::string(object, QStringLiteral("path"));
    const std::optional<QString> type = JsonFields::string(object, QStringLiteral("type"));
    const JsonFields::Optional<qint64> size = JsonFields::optionalInteger(object, QStringLiteral("size"));
    // The size has two layers of optional: an empty outer one fails the entry, while an empty
    // inner one only leaves the size unknown.
    if (!path || !type || !size)
        return std::nullopt;
    // The limit itself passes: 2^40 = 1,099,511,627,776 bytes is accepted, one byte more is not,
    // and neither is -1.
    if (*size && (**size < 0 || **size > ModelHubClient::maximumFileBytes))
        return std::nullopt;
    return ModelHubClient::TreeEntry{*path, *size, *type, sha256Of(object)};
}

} // namespace

QUrl ModelHubClient::defaultBaseURL()
{
    return QUrl(QString::fromUtf8(BuildSettings::modelHubBaseUrl));
}

ModelHubClient::ModelHubClient(QUrl baseURL)
    : m_baseURL(std::move(baseURL))
{
}

std::optional<QUrl> ModelHubClient::address(const QString& path) const
{
    // QUrl also calls relative addresses valid, so the host has to be checked separately.
    if (!m_baseURL.isValid() || m_baseURL.host().isEmpty())
        return std::nullopt;
    // The base's own path stays in front: a base path of /hub and a path of /a/b give /hub/a/b.
    QUrl url = m_baseURL;
    // Decoded mode: a "?" or "#" in a name stays part of the path.
    url.setPath(m_baseURL.path() + path, QUrl::DecodedMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> ModelHubClient::listingURL(const QString& repository) const
{
    return address(QStringLiteral("/api/models/") + repository + QStringLiteral("/tree/main"));
}

std::optional<QUrl> ModelHubClient::fileURL(const QString& repository, const QString& path) const
{
    return address(QStringLiteral("/") + repository + QStringLiteral("/resolve/main/") + path);
}

std::optional<std::vector<ModelHubClient::TreeEntry>> ModelHubClient::decodeListing(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<TreeEntry> entries;
    for (const QJsonValue& value : document.array()) {
        std::optional<TreeEntry> entry = decodeEntry(value);
        // A partial list could not be told from a repository that lacks the file, so one bad
        // element drops it all. An empty array, in contrast, gives an empty list and not none.
        if (!entry)
            return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

QCoro::Task<std::optional<std::vector<ModelHubClient::TreeEntry>>> ModelHubClient::listFiles(QUrl listing,
                                                                                           std::stop_token token,
                                                                                           std::chrono::milliseconds deadline)
{
    QNetworkRequest request(listing);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The silence limit never exceeds the deadline: the default two minutes give 30,000 ms, a
    // deadline of 5 s gives 5,000 ms.
    request.setTransferTimeout(int(std::min(listingSilence, deadline).count()));
    const BoundedReply::Limits limits{listingLimitBytes, deadline};
    try {
        const HttpGet::Reply reply = co_await HttpGet::fetch(m_network, request, limits, token);
        if (reply.status != 200)
            co_return std::nullopt;
        co_return decodeListing(reply.body);
    } catch (const HttpTransferError&) {
        co_return std::nullopt; // the caller decides what a failed listing means
    }
}

QCoro::Task<> ModelHubClient::download(QUrl url, QString destination, std::optional<qint64> expectedSize,
                                       ResumableDownload::ByteProgress onProgress, std::stop_token token)
{
    const QString part = ResumableDownload::partialPath(destination);
    const QFileInfo partInfo(part);
    // With 1,000 bytes expected, a part of 999 is continued and one of 1,000 or more is removed.
    // Without an expected size the part is left alone, whatever its length.
    if (expectedSize && partInfo.isFile() && partInfo.size() >= *expectedSize)
        QFile::remove(part);
    co_await ResumableDownload::fetchReportingBytes(m_network, std::move(url), std::move(destination),
                                                    std::move(onProgress), token, {},
                                                    ResumableDownload::SizeRule::mustBeStated, expectedSize);
}

QCoro::Task<> ModelHubClient::download(QUrl url, QString destination, std::optional<qint64> expectedSize,
                                       ResumableDownload::Progress onProgress, std::stop_token token)
{
    // onProgress is not moved from, as it is called once more after the transfer; a failed
    // transfer throws past that last call.
    co_await download(std::move(url), std::move(destination), expectedSize,
                      ResumableDownload::reportingFractions(onProgress), token);
    if (onProgress)
        onProgress(1.0);
}
