#pragma once

#include "library/folder/VideoItemRecord.h"

#include <QJsonObject>

/// Encodes stored records by their field lists, the counterpart of `RecordReader`.
class RecordWriter
{
public:
    /// A duration that is not finite is left out rather than failing the write.
    static QJsonObject object(const VideoItemRecord& record) { return fields(record); }

private:
    template<typename Record>
    static QJsonObject fields(const Record& record)
    {
        QJsonObject object;
        Record::forEachField(record, [&object](const char* key, const auto& field) { write(object, key, field); });
        return object;
    }
    template<typename Record>
    static QJsonObject oneCase(const Record& record)
    {
        return QJsonObject{{QLatin1String(Record::caseNames[std::size_t(record.kind)]), fields(record)}};
    }

    static void write(QJsonObject& object, const char* key, const QString& value);
    static void write(QJsonObject& object, const char* key, const QUuid& value);
    static void write(QJsonObject& object, const char* key, const QDateTime& value);
    static void write(QJsonObject& object, const char* key, const QUrl& value);
    /// A number that is not finite is left out.
    static void write(QJsonObject& object, const char* key, double value);
    static void write(QJsonObject& object, const char* key, bool value);
    static void write(QJsonObject& object, const char* key, const QByteArray& value);
    static void write(QJsonObject& object, const char* key, const SourceRecord& value);
    static void write(QJsonObject& object, const char* key, const ThumbnailRecord& value);
    template<typename T>
    static void write(QJsonObject& object, const char* key, const std::optional<T>& value)
    {
        if (value)
            write(object, key, *value);
    }
};
