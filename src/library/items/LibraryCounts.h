#pragma once

#include "library/items/LibraryFilter.h"

#include <QHash>

#include <array>

class VideoItem;

/// How many items each sidebar filter lists, kept up to date one item at a
/// time: an item's tally is taken again when the item changes, and the counts
/// move only by the difference. A tally also holds the seconds the item adds
/// to the transcribed duration. Confined to the main thread.
class LibraryCounts
{
public:
    struct Tally {
        unsigned filters = 0; ///< one bit per LibraryFilter that lists the item
        double transcribedSeconds = 0;

        bool operator==(const Tally&) const = default;
        bool lists(LibraryFilter filter) const { return filters & bit(filter); }
    };
    static constexpr unsigned bit(LibraryFilter filter) { return 1u << static_cast<unsigned>(filter); }

    int count(LibraryFilter filter) const { return m_counts[static_cast<size_t>(filter)]; }

    /// Forgets every item; `add` the listed ones again after.
    void clear();
    void add(const VideoItem* item, const Tally& tally);
    /// Takes an item added before out of the counts.
    void remove(const VideoItem* item);
    /// Replaces the tally of an item added before; whether anything it counts
    /// changed. An item not added (one no longer listed) is left out.
    bool update(const VideoItem* item, const Tally& tally);

private:
    void addToCounts(const Tally& tally, int sign);

    std::array<int, 4> m_counts{};
    QHash<const VideoItem*, Tally> m_tallies;
};
