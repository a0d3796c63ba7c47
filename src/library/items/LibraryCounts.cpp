/*
 * Keeps one total per filter beside the tally each item last contributed, so a removal or an
 * update subtracts exactly what was added earlier, whatever the item looks like by now.
 */
#include "library/items/LibraryCounts.h"

void LibraryCounts::clear()
{
    m_counts.fill(0);
    m_tallies.clear();
}

// The item must not be counted yet: a second add would replace its tally but leave both in the
// totals.
void LibraryCounts::add(const VideoItem* item, const Tally& tally)
{
    m_tallies.insert(item, tally);
    addToCounts(tally, +1);
}

void LibraryCounts::remove(const VideoItem* item)
{
    const auto known = m_tallies.find(item);
    if (known == m_tallies.end())
        return;
    addToCounts(*known, -1);
    m_tallies.erase(known);
}

bool LibraryCounts::update(const VideoItem* item, const Tally& tally)
{
    const auto known = m_tallies.find(item);
    if (known == m_tallies.end() || *known == tally)
        return false;
    addToCounts(*known, -1);
    addToCounts(tally, +1);
    *known = tally;
    return true;
}

void LibraryCounts::addToCounts(const Tally& tally, int sign)
{
    for (size_t filter = 0; filter < m_counts.size(); ++filter) {
        if (tally.filters & (1u << filter))
            m_counts[filter] += sign;
    }
}
