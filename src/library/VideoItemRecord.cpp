/*
 * Passes an item record's conversion to RecordWriter and RecordReader, wrapping the incoming value
 * in QtJsonValue for the reader.
 */
#include "library/VideoItemRecord.h"

#include "library/QtJsonValue.h"
#include "library/RecordReader.h"
#include "library/RecordWriter.h"

QJsonObject VideoItemRecord::toJson() const
{
    return RecordWriter::object(*this);
}

std::optional<VideoItemRecord> VideoItemRecord::fromJson(const QJsonValue& value)
{
    return RecordReader<QtJsonValue>::record(QtJsonValue(value));
}
