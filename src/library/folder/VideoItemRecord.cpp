/*
 * Converts a record to and from JSON through the shared reader and writer, so no field is named
 * here.
 */
#include "library/folder/VideoItemRecord.h"

#include "library/folder/QtJsonValue.h"
#include "library/folder/RecordReader.h"
#include "library/folder/RecordWriter.h"

QJsonObject VideoItemRecord::toJson() const
{
    return RecordWriter::object(*this);
}

std::optional<VideoItemRecord> VideoItemRecord::fromJson(const QJsonValue& value)
{
    return RecordReader<QtJsonValue>::record(QtJsonValue(value));
}
