#pragma once

#include <QUrl>

#include <array>

/// The stored form of an item's thumbnail: none, a web image, or "thumb.png"
/// in the item's folder; written like a `SourceRecord`, one member per case.
struct ThumbnailRecord {
    enum class Kind { none, remote, generated };
    /// The member names of the cases, in the order of `Kind`.
    static constexpr std::array<const char*, 3> caseNames{"none", "remote", "generated"};

    Kind kind = Kind::none;
    QUrl url; // remote

    bool operator==(const ThumbnailRecord&) const = default;

    /// Calls `visit(key, field)` for every field of the record's case.
    template<typename Record, typename Visit>
    static void forEachField(Record& record, Visit&& visit)
    {
        if (record.kind == Kind::remote)
            visit("_0", record.url);
    }
};
