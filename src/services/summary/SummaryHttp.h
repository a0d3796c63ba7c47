#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

class HttpLineStream;

/// The steps both providers' wire protocols share: building a request,
/// refusing a reply that is not 200, and keeping the API key out of every
/// text that may reach the user.
namespace SummaryHttp {

inline const QByteArray jsonContentType = "application/json";

/// `path` under `baseUrl`, whatever slashes the base ends with.
QUrl underBase(const QString& baseUrl, const QString& path);
/// A request to `url` that fails when no data has moved for `timeout`.
QNetworkRequest request(const QUrl& url, std::chrono::milliseconds timeout);
QByteArray compactJson(const QJsonObject& object);
/// Whether a key is present and not empty.
bool hasKey(const std::optional<QString>& apiKey);
/// The most of an error body that a message shows: the reason a provider
/// gives fits, and an endless body is cut here (and "…" added).
inline constexpr qsizetype shownErrorBytes = 4096;
/// Fails with the reply's status and body unless it is an HTTP 200.
QCoro::Task<> checkHTTPResponse(HttpLineStream& stream, std::optional<QString> apiKey);
/// `text` with every occurrence of the API key removed, also as a reply may echo it.
QString withoutKey(QString text, const std::optional<QString>& apiKey);

} // namespace SummaryHttp
