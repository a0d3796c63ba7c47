/*
 * Reads typed values from a JSON object and reports a bad one as a ModelError that names the file
 * and the dotted path of the field. Lookups by key go through find, so null counts as absent
 * everywhere. Each accessor then settles absence in its own way, by a fallback, an empty result or
 * an error, while a present value of the wrong type is an error.
 */
#include "engines/llm/JsonFields.h"

#include "engines/llm/ModelError.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace llm {

JsonFields::JsonFields(const nlohmann::json& object, std::string file, std::string path)
    : m_object(object)
    , m_file(std::move(file))
    , m_path(std::move(path))
{
    // A non-empty path ends in a dot, which the message drops: "model." is shown as "model".
    if (!m_object.is_object())
        throw ModelError(m_file + (m_path.empty() ? std::string(" is not a JSON object")
                                                  : ": \"" + m_path.substr(0, m_path.size() - 1) + "\" is not an object"));
}

std::string JsonFields::name(const std::string& key) const
{
    return "\"" + m_path + key + "\"";
}

// Does not return. Callers depend on that: they use the value right after a failed check would
// have thrown.
void JsonFields::fail(const std::string& key, const std::string& problem) const
{
    throw ModelError(m_file + ": " + name(key) + " " + problem);
}

const nlohmann::json* JsonFields::find(const char* key) const
{
    const auto found = m_object.find(key);
    if (found == m_object.end() || found->is_null())
        return nullptr;
    return &*found;
}

JsonFields JsonFields::object(const char* key) const
{
    const nlohmann::json* value = find(key);
    if (!value)
        fail(key, "is missing");
    if (!value->is_object())
        fail(key, "is not an object");
    // The path grows with each level, so errors in nested objects still show where the field is.
    return JsonFields(*value, m_file, m_path + key + ".");
}

const nlohmann::json* JsonFields::array(const char* key) const
{
    const nlohmann::json* value = find(key);
    if (value && !value->is_array())
        fail(key, "is not a list");
    return value;
}

std::string JsonFields::text(const char* key, const std::string& fallback) const
{
    const nlohmann::json* value = find(key);
    if (!value)
        return fallback;
    if (!value->is_string())
        fail(key, "is not a string");
    return value->get<std::string>();
}

bool JsonFields::flag(const char* key, bool fallback) const
{
    const nlohmann::json* value = find(key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        fail(key, "is not true or false");
    return value->get<bool>();
}

// Also serves values that are not direct fields, such as vocabulary entries; `what` then only
// names the value in errors.
int64_t JsonFields::integerValue(const nlohmann::json& value, const std::string& what, int64_t min, int64_t max) const
{
    const std::string range = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
    // Must precede the signed branch, because is_number_integer is true for unsigned values too,
    // and reading one above the int64 range as signed would change it.
    if (value.is_number_unsigned()) {
        const auto n = value.get<uint64_t>();
        // The comparison is made in uint64, so a huge value cannot wrap into the range. It relies
        // on `max` not being negative; a `min` of 0 or less cannot be violated here.
        if (n > uint64_t(max) || (min > 0 && n < uint64_t(min)))
            fail(what, "must be " + range);
        return int64_t(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<int64_t>();
        if (n < min || n > max)
            fail(what, "must be " + range);
        return n;
    }
    if (value.is_number_float()) {
        const double x = value.get<double>();
        // The range test comes first: casting a float outside int64 is undefined.
        if (!(x >= double(min) && x <= double(max)) || std::floor(x) != x)
            fail(what, "must be " + range);
        return int64_t(x);
    }
    fail(what, "must be " + range);
}

int64_t JsonFields::integer(const char* key, int64_t min, int64_t max) const
{
    const nlohmann::json* value = find(key);
    if (!value)
        fail(key, "is missing");
    return integerValue(*value, key, min, max);
}

std::optional<int64_t> JsonFields::optionalInteger(const char* key, int64_t min, int64_t max) const
{
    // Only absence gives an empty result; a present value that is out of range still throws.
    if (!has(key))
        return std::nullopt;
    return integer(key, min, max);
}

double JsonFields::number(const char* key, double fallback, double min, double max) const
{
    const nlohmann::json* value = find(key);
    if (!value)
        return fallback;
    if (!value->is_number())
        fail(key, "is not a number");
    const double x = value->get<double>();
    // The fallback returned above is not range-checked. dump() writes the limits in short form,
    // 0.5 where std::to_string would give 0.500000.
    if (!std::isfinite(x) || x < min || x > max)
        fail(key, "must lie between " + nlohmann::json(min).dump() + " and " + nlohmann::json(max).dump());
    return x;
}

} // namespace llm
