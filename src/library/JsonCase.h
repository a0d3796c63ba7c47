#pragma once

#include <QJsonObject>
#include <QStringList>

#include <optional>
#include <utility>

// Reading and writing of enumerations stored as an object with exactly one
// member, named by the case, whose value holds the case's fields.
namespace JsonCase {

inline QJsonObject write(const QString& caseName, const QJsonObject& fields)
{
    return QJsonObject{{caseName, fields}};
}

/// The case name and its fields; members that name no case are ignored, and
/// exactly one case member must remain, holding an object.
inline std::optional<std::pair<QString, QJsonObject>> read(const QJsonValue& value, const QStringList& caseNames)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    std::optional<std::pair<QString, QJsonObject>> found;
    for (const QString& name : caseNames) {
        if (!object.contains(name))
            continue;
        if (found)
            return std::nullopt; // "Invalid number of keys found, expected one."
        const QJsonValue fields = object.value(name);
        if (!fields.isObject())
            return std::nullopt;
        found = std::pair{name, fields.toObject()};
    }
    return found;
}

} // namespace JsonCase
