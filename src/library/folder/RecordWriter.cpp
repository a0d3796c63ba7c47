/*
 * Stores record fields in a QJsonObject, with the overload picked by the field's type. UUIDs,
 * dates, URLs and bytes become text first and go through the QString overload, while the others
 * insert their value directly.
 */
#include "library/folder/RecordWriter.h"

#include "library/folder/JsonFields.h"
#include "library/text/UuidText.h"

#include <cmath>

void RecordWriter::write(QJsonObject& object, const char* key, const QString& value)
{
    object.insert(QLatin1String(key), value);
}

void RecordWriter::write(QJsonObject& object, const char* key, const QUuid& value)
{
    write(object, key, UuidText::upper(value));
}

void RecordWriter::write(QJsonObject& object, const char* key, const QDateTime& value)
{
    write(object, key, JsonFields::formatDate(value));
}

void RecordWriter::write(QJsonObject& object, const char* key, const QUrl& value)
{
    write(object, key, value.toString(QUrl::FullyEncoded));
}

void RecordWriter::write(QJsonObject& object, const char* key, double value)
{
    // JSON has no NaN or infinity, so such a number is left out: RecordReader then finds an
    // optional field empty but fails the record on a required one.
    if (std::isfinite(value))
        object.insert(QLatin1String(key), value);
}

void RecordWriter::write(QJsonObject& object, const char* key, bool value)
{
    object.insert(QLatin1String(key), value);
}

void RecordWriter::write(QJsonObject& object, const char* key, const QByteArray& value)
{
    // Base64 is plain ASCII, so fromLatin1 loses nothing, and toBase64 keeps the padding by
    // default.
    write(object, key, QString::fromLatin1(value.toBase64()));
}

void RecordWriter::write(QJsonObject& object, const char* key, const SourceRecord& value)
{
    object.insert(QLatin1String(key), oneCase(value));
}

void RecordWriter::write(QJsonObject& object, const char* key, const ThumbnailRecord& value)
{
    object.insert(QLatin1String(key), oneCase(value));
}
