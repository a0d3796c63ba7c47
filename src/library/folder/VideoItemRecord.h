#pragma once

#include "library/folder/SourceRecord.h"
#include "library/folder/ThumbnailRecord.h"
#include "library/items/VideoItemFields.h"

#include <QString>

#include <optional>

/// The stored form of one library item in "library.json": the item's stored
/// fields and the record's own. Absent optionals are left out of the object,
/// never written as null.
struct VideoItemRecord : VideoItemFields {
    SourceRecord source;
    ThumbnailRecord thumbnail;
    std::optional<bool> isStarred;
    std::optional<QString> audioPath;

    bool operator==(const VideoItemRecord&) const = default;

    /// Calls `visit(key, member)` for every member, the item's fields first.
    template<typename Record, typename Visit>
    static void forEachField(Record& record, Visit&& visit)
    {
        VideoItemFields::forEachField(record, visit);
        visit("source", record.source);
        visit("thumbnail", record.thumbnail);
        visit("isStarred", record.isStarred);
        visit("audioPath", record.audioPath);
    }
};
