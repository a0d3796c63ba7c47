#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

// Strict reads of the container members of the providers' stream payloads,
// in the manner of JsonFields: an empty optional inside for a missing or null
// member, nothing at all for a member of another type (which fails the line).
namespace SummaryJson {

inline std::optional<std::optional<QJsonObject>> optionalObject(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QJsonObject>();
    if (!value.isObject())
        return std::nullopt;
    return std::optional<QJsonObject>(value.toObject());
}

inline std::optional<std::optional<QJsonArray>> optionalArray(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QJsonArray>();
    if (!value.isArray())
        return std::nullopt;
    return std::optional<QJsonArray>(value.toArray());
}

} // namespace SummaryJson
