#pragma once

#include "library/folder/JsonFields.h"
#include "library/folder/VideoItemRecord.h"

#include <optional>

/// Decodes a stored record from any parsed JSON, following the records' field
/// lists, so every reader of the manifest applies the same rules. `Value` is a
/// view of one JSON value (QtJsonValue, SimdJsonValue) with `isNull`,
/// `string`, `number`, `boolean` and `object`, whose `Object` has `find(key)`.
///
/// Required members fail the record when missing, null or of another type;
/// optional ones are empty when missing or null and fail the record when of
/// another type. A source or thumbnail is an object of which exactly one
/// member is named by a case, holding an object with the case's fields;
/// members that name no case are ignored.
template<typename Value>
class RecordReader
{
public:
    using Object = typename Value::Object;
    using Member = std::optional<Value>;

    /// Nothing when a required member is missing or any member has the wrong type.
    static std::optional<VideoItemRecord> record(const Value& value)
    {
        VideoItemRecord record;
        if (!read(value, record))
            return std::nullopt;
        return record;
    }
    /// Decodes into `record`, where it stays; false when it does not decode,
    /// and then `record` holds what was read before the member that failed.
    static bool read(const Value& value, VideoItemRecord& record)
    {
        const std::optional<Object> object = value.object();
        return object && readFields(*object, record);
    }

private:
    template<typename Record>
    static bool readFields(const Object& object, Record& record)
    {
        bool read = true;
        Record::forEachField(record, [&](const char* key, auto& field) {
            read = read && RecordReader::read(object.find(key), field);
        });
        return read;
    }

    template<typename Record>
    static bool readCase(const Member& member, Record& record)
    {
        const std::optional<Object> object = member ? member->object() : std::nullopt;
        if (!object)
            return false;
        std::optional<Object> fields;
        for (std::size_t i = 0; i < Record::caseNames.size(); ++i) {
            const Member found = object->find(Record::caseNames[i]);
            if (!found)
                continue;
            if (fields)
                return false; // "Invalid number of keys found, expected one."
            fields = found->object();
            if (!fields)
                return false;
            record.kind = typename Record::Kind(i);
        }
        return fields && readFields(*fields, record);
    }

    template<typename T, typename Parse>
    static bool readText(const Member& member, T& field, Parse parse)
    {
        const std::optional<QString> text = member ? member->string() : std::nullopt;
        std::optional<T> parsed = text ? parse(*text) : std::nullopt;
        if (!parsed)
            return false;
        field = std::move(*parsed);
        return true;
    }

    static bool read(const Member& member, QString& field)
    {
        return readText(member, field, [](const QString& text) { return std::optional(text); });
    }
    static bool read(const Member& member, QUuid& field) { return readText(member, field, JsonFields::parseUuid); }
    static bool read(const Member& member, QDateTime& field) { return readText(member, field, JsonFields::parseDate); }
    static bool read(const Member& member, QUrl& field) { return readText(member, field, JsonFields::parseURL); }
    /// Base64 text with padding.
    static bool read(const Member& member, QByteArray& field) { return readText(member, field, JsonFields::parseData); }
    static bool read(const Member& member, double& field) { return readValue(member ? member->number() : std::nullopt, field); }
    static bool read(const Member& member, bool& field) { return readValue(member ? member->boolean() : std::nullopt, field); }
    static bool read(const Member& member, SourceRecord& field) { return readCase(member, field); }
    static bool read(const Member& member, ThumbnailRecord& field) { return readCase(member, field); }

    template<typename T>
    static bool read(const Member& member, std::optional<T>& field)
    {
        field.reset();
        if (!member || member->isNull())
            return true;
        T value{};
        if (!read(member, value))
            return false;
        field = std::move(value);
        return true;
    }

    template<typename T>
    static bool readValue(const std::optional<T>& value, T& field)
    {
        if (!value)
            return false;
        field = *value;
        return true;
    }
};
