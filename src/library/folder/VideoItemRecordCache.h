#pragma once

#include "library/folder/VideoItemRecord.h"
#include "library/items/VideoItem.h"

#include <QHash>

#include <memory>

class LibraryStore;

/// The last record built for each item, so that a save shares the records of
/// unchanged items instead of building them all again. An item's record is
/// built afresh when the item's revision moved since (any field changed,
/// plain ones included). Records are only valid for the store they were built
/// with: `clear` when the store is replaced. Confined to the main thread.
class VideoItemRecordCache
{
public:
    using Shared = std::shared_ptr<const VideoItemRecord>;

    /// The item's record, built again only when the item changed since the last one.
    Shared record(VideoItem& item, const LibraryStore* store);
    void forget(const VideoItem* item) { m_entries.remove(item); }
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        quint64 revision = 0;
        Shared record;
    };
    static bool retriesBookmark(const VideoItem& item);

    QHash<const VideoItem*, Entry> m_entries;
};
