/*
 * Wraps a QJsonValue so that each typed getter returns nothing on a type mismatch, where Qt's own
 * conversions would give a default such as 0 or an empty string. RecordReader relies on this to
 * tell a wrong type from a real value.
 */
#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

/// A QJsonValue as `RecordReader` reads it. Numbers are doubles, as Qt keeps them.
class QtJsonValue
{
public:
    class Object
    {
    public:
        explicit Object(QJsonObject object)
            : m_object(std::move(object))
        {
        }
        std::optional<QtJsonValue> find(const char* key) const
        {
            const QJsonValue value = m_object.value(QLatin1String(key));
            // A missing member is undefined and gives nothing; a member written as null is still
            // found, and isNull() tells it apart.
            if (value.isUndefined())
                return std::nullopt;
            return QtJsonValue(value);
        }

    private:
        QJsonObject m_object;
    };

    explicit QtJsonValue(QJsonValue value)
        : m_value(std::move(value))
    {
    }

    bool isNull() const { return m_value.isNull(); }
    std::optional<QString> string() const
    {
        return m_value.isString() ? std::optional(m_value.toString()) : std::nullopt;
    }
    std::optional<double> number() const { return m_value.isDouble() ? std::optional(m_value.toDouble()) : std::nullopt; }
    std::optional<bool> boolean() const { return m_value.isBool() ? std::optional(m_value.toBool()) : std::nullopt; }
    std::optional<Object> object() const
    {
        return m_value.isObject() ? std::optional(Object(m_value.toObject())) : std::nullopt;
    }

private:
    QJsonValue m_value;
};
