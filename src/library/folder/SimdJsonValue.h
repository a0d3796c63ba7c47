#pragma once

#include "library/folder/JsonFields.h"

#include <QString>

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string_view>

/// A value of a text parsed by simdjson as `RecordReader` reads it, judged as
/// QJsonDocument would judge it or not at all: a member named twice in one
/// object (Qt keeps the last) and a whole number that a double cannot hold
/// exactly (Qt's rounding counts) fail every read, so that the record is left
/// to Qt's reader.
class SimdJsonValue
{
public:
    class Object
    {
    public:
        explicit Object(simdjson::dom::object object)
            : m_object(object)
        {
        }
        std::optional<SimdJsonValue> find(std::string_view key) const
        {
            std::optional<SimdJsonValue> found;
            for (const simdjson::dom::key_value_pair member : m_object) {
                if (member.key != key)
                    continue;
                if (found)
                    return SimdJsonValue::ambiguous();
                found = SimdJsonValue(member.value);
            }
            return found;
        }

    private:
        simdjson::dom::object m_object;
    };

    explicit SimdJsonValue(simdjson::dom::element value)
        : m_value(value)
    {
    }

    /// The value of a member named more than once.
    bool isAmbiguous() const { return m_isAmbiguous; }
    simdjson::dom::element raw() const { return m_value; }
    bool isNull() const { return !m_isAmbiguous && m_value.is_null(); }
    std::optional<QString> string() const
    {
        if (m_isAmbiguous || !m_value.is_string())
            return std::nullopt;
        const std::string_view text = m_value.get_string();
        return JsonFields::utf8Text(text.data(), qsizetype(text.size()));
    }
    /// Any number as Qt reads it: a double.
    std::optional<double> number() const
    {
        if (m_isAmbiguous)
            return std::nullopt;
        switch (m_value.type()) {
        case simdjson::dom::element_type::DOUBLE:
            return double(m_value.get_double());
        case simdjson::dom::element_type::INT64: {
            const int64_t whole = m_value.get_int64();
            if (whole > (int64_t(1) << 53) || whole < -(int64_t(1) << 53))
                return std::nullopt;
            return double(whole);
        }
        default: // above 2^63 too: far outside what a record holds
            return std::nullopt;
        }
    }
    std::optional<bool> boolean() const
    {
        if (m_isAmbiguous || !m_value.is_bool())
            return std::nullopt;
        return bool(m_value.get_bool());
    }
    std::optional<Object> object() const
    {
        if (m_isAmbiguous || !m_value.is_object())
            return std::nullopt;
        return Object(m_value.get_object());
    }

private:
    static SimdJsonValue ambiguous()
    {
        SimdJsonValue value{simdjson::dom::element()};
        value.m_isAmbiguous = true;
        return value;
    }

    simdjson::dom::element m_value;
    bool m_isAmbiguous = false;
};
