#include "library/folder/VideoItemRecordCache.h"

#include "library/folder/VideoItemRecordMapping.h"

VideoItemRecordCache::Shared VideoItemRecordCache::record(VideoItem& item, const LibraryStore* store)
{
    if (const auto found = m_entries.constFind(&item);
        found != m_entries.cend() && found->revision == item.revision() && !retriesBookmark(item))
        return found->record;
    auto built = std::make_shared<const VideoItemRecord>(VideoItemRecordMapping::record(item, store));
    // Taken after building: making a bookmark is a change of the item too.
    m_entries.insert(&item, Entry{item.revision(), built});
    return built;
}

// A local file without a bookmark tries to make one at every record.
bool VideoItemRecordCache::retriesBookmark(const VideoItem& item)
{
    return item.source().kind() == VideoItem::Source::Kind::localFile && !item.sourceBookmark();
}
