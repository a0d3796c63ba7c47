#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// Strict reads of one member of a stored record. A required read gives
// nothing when the member is missing, null or of another type. An optional
// read gives an empty optional inside for a missing or null member and
// nothing at all for a member of the wrong type, which fails the record.
namespace JsonFields {

template<typename T>
using Optional = std::optional<std::optional<T>>;

/// UTF-8 text as it stands: a byte-order mark it begins with is a character
/// of it (QString::fromUtf8 drops one).
QString utf8Text(const char* bytes, qsizetype size);
/// The document's JSON text with every U+FEFF escaped, so that a string
/// beginning with one keeps it when Qt's reader reads it back.
QByteArray documentText(const QJsonDocument& document, QJsonDocument::JsonFormat format);

// The checks of one stored text, whatever read it.
std::optional<QUrl> parseURL(const QString& text);
std::optional<QUuid> parseUuid(const QString& text);
std::optional<QDateTime> parseDate(const QString& text);
std::optional<QByteArray> parseData(const QString& text);

std::optional<QString> string(const QJsonObject& object, const QString& key);
std::optional<QUrl> url(const QJsonObject& object, const QString& key);
std::optional<QUuid> uuid(const QJsonObject& object, const QString& key);
/// An internet date-time such as 2024-03-05T09:07:02Z (or with an offset).
std::optional<QDateTime> date(const QJsonObject& object, const QString& key);

Optional<QString> optionalString(const QJsonObject& object, const QString& key);
Optional<double> optionalDouble(const QJsonObject& object, const QString& key);
/// A whole number that fits 64 bits; a fraction fails the record.
Optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);
Optional<bool> optionalBool(const QJsonObject& object, const QString& key);
/// Base64 text with padding; invalid text fails the record.
Optional<QByteArray> optionalData(const QJsonObject& object, const QString& key);

/// The date written as whole seconds in UTC with the suffix "Z".
QString formatDate(const QDateTime& date);

} // namespace JsonFields
