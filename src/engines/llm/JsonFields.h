#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace llm {

/// Checked reads of one JSON object of a model folder's files. A member of the
/// wrong type or outside its range throws ModelError naming the file and the
/// key, so no value from a file reaches the runtime unchecked; a member that
/// is null counts as absent.
class JsonFields
{
public:
    /// Throws ModelError when `object` is not a JSON object.
    JsonFields(const nlohmann::json& object, std::string file, std::string path = {});

    /// The member, or nullptr when it is absent or null (never a copy).
    const nlohmann::json* find(const char* key) const;
    bool has(const char* key) const { return find(key) != nullptr; }

    /// A member that must be an object.
    JsonFields object(const char* key) const;
    /// A member that must be an array (nullptr when absent).
    const nlohmann::json* array(const char* key) const;

    std::string text(const char* key, const std::string& fallback) const;
    bool flag(const char* key, bool fallback) const;
    /// An integer in [min, max]: a JSON integer, or a number with no fraction
    /// (converted only once it is known to be in range).
    int64_t integer(const char* key, int64_t min, int64_t max) const;
    std::optional<int64_t> optionalInteger(const char* key, int64_t min, int64_t max) const;
    /// A finite number in [min, max], or `fallback` when absent.
    double number(const char* key, double fallback, double min, double max) const;

    /// An integer value in [min, max] that is not itself a member (an array
    /// element); `what` names it in the error.
    int64_t integerValue(const nlohmann::json& value, const std::string& what, int64_t min, int64_t max) const;

    [[noreturn]] void fail(const std::string& key, const std::string& problem) const;
    const std::string& file() const { return m_file; }

private:
    std::string name(const std::string& key) const;

    const nlohmann::json& m_object;
    std::string m_file;
    std::string m_path; // the object's own place in the file, as "rope_scaling."
};

} // namespace llm
