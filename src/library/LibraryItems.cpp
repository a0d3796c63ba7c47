/*
 * Keeps the items in row order, with three derived structures that have to change in step with the
 * list: the id index m_placeFromEnd, the set m_unfinished and the tallies in m_counts. Adding,
 * removing and replacing go through follow() and unfollow() and then emit their signals; later
 * changes come in from the followed items through itemChanged() and itemStageChanged(). Operations
 * that can alter m_unfinished read isProcessing() first, so that announceBusyState() signals only
 * a real transition.
 */
#include "library/LibraryItems.h"

LibraryItems::LibraryItems(QObject* parent)
    : QObject(parent)
{
}

LibraryItems::~LibraryItems()
{
    // Items are shared and may outlive the list, so none may keep a pointer to it. An item that
    // another observer has taken over since is left alone.
    for (const ItemPointer& item : std::as_const(m_items)) {
        if (item->listObserver() == this)
            item->setListObserver(nullptr);
    }
}

LibraryItems::ItemPointer LibraryItems::item(const QUuid& id) const
{
    const qsizetype row = rowOf(id);
    return row >= 0 ? m_items[row] : nullptr;
}

// The index holds distances from the end, because a prepend leaves those of the older items
// unchanged. With 4 items a stored 3 gives row 4 - 1 - 3 = 0; an unknown id gives -1.
qsizetype LibraryItems::rowOf(const QUuid& id) const
{
    const auto place = m_placeFromEnd.constFind(id);
    return place == m_placeFromEnd.cend() ? -1 : m_items.size() - 1 - *place;
}

void LibraryItems::prepend(const ItemPointer& item)
{
    const bool wasProcessing = isProcessing();
    // The size before the insertion is the new item's distance from the end, so this line has to
    // come before the prepend.
    m_placeFromEnd.insert(item->id(), m_items.size());
    m_items.prepend(item);
    follow(item.get());
    emit rowsInserted(0, 0);
    emit countsChanged();
    announceBusyState(wasProcessing);
}

bool LibraryItems::remove(const QUuid& id)
{
    const qsizetype row = rowOf(id);
    if (row < 0)
        return false;
    emit rowsAboutToBeRemoved(row, row);
    const bool wasProcessing = isProcessing();
    // This copy keeps the item alive until unfollow() is done with its raw pointer.
    const ItemPointer gone = m_items.takeAt(row);
    m_placeFromEnd.remove(id);
    // The items in front of it are one place nearer the end now.
    for (qsizetype i = 0; i < row; ++i)
        --m_placeFromEnd[m_items[i]->id()];
    unfollow(gone.get());
    emit rowsRemoved(row, row);
    emit countsChanged();
    announceBusyState(wasProcessing);
    return true;
}

void LibraryItems::replaceAll(QList<ItemPointer> items)
{
    const bool wasProcessing = isProcessing();
    for (const ItemPointer& item : std::as_const(m_items))
        unfollow(item.get());
    // The old items are unfollowed before this line, while the list still holds them; an item that
    // is in both lists is followed again below.
    m_items = std::move(items);
    m_placeFromEnd.clear();
    m_placeFromEnd.reserve(m_items.size());
    m_unfinished.clear();
    m_counts.clear();
    for (qsizetype row = 0; row < m_items.size(); ++row) {
        m_placeFromEnd.insert(m_items[row]->id(), m_items.size() - 1 - row);
        follow(m_items[row].get());
    }
    emit listReset();
    emit countsChanged();
    announceBusyState(wasProcessing);
}

LibraryItems::ItemPointer LibraryItems::currentProcessingItem() const
{
    if (m_unfinished.isEmpty())
        return nullptr;
    // Walks the rows rather than the set, which has no order, so the answer is the unfinished item
    // nearest the top.
    for (const ItemPointer& item : m_items) {
        if (m_unfinished.contains(item.get()))
            return item;
    }
    return nullptr;
}

bool LibraryItems::isInFilter(const VideoItem& item, LibraryFilter filter)
{
    switch (filter) {
    case LibraryFilter::videos:
        return item.mediaKind() == MediaKind::video;
    case LibraryFilter::audio:
        return item.mediaKind() == MediaKind::audio;
    case LibraryFilter::starred:
        return item.isStarred();
    // Any stage but these two counts as in progress here, whereas m_unfinished goes by
    // isTerminal().
    case LibraryFilter::inProgress: {
        const auto kind = item.stage().kind();
        return kind != VideoItem::Stage::Kind::ready && kind != VideoItem::Stage::Kind::fileMissing;
    }
    }
    return false;
}

void LibraryItems::follow(VideoItem* item)
{
    m_counts.add(item, tallyOf(*item));
    if (!item->stage().isTerminal())
        m_unfinished.insert(item);
    item->setListObserver(this);
}

// An item taken out may live on in a task; it no longer counts.
void LibraryItems::unfollow(VideoItem* item)
{
    if (item->listObserver() == this)
        item->setListObserver(nullptr);
    m_counts.remove(item);
    m_unfinished.remove(item);
}

// Taking the tally again is a few comparisons, so every change may ask for it.
void LibraryItems::itemChanged(VideoItem& item)
{
    retally(&item);
}

void LibraryItems::itemStageChanged(VideoItem& item)
{
    const bool wasProcessing = isProcessing();
    noteStage(&item);
    announceBusyState(wasProcessing);
}

// Only a change of the stage, the star, the source (its media kind), the
// duration or of having a transcript moves a tally; a progress step or a
// segment batch after the first leaves it, and nothing is announced.
void LibraryItems::retally(const VideoItem* item)
{
    if (m_counts.update(item, tallyOf(*item)))
        emit countsChanged();
}

void LibraryItems::noteStage(const VideoItem* item)
{
    if (item->stage().isTerminal())
        m_unfinished.remove(item);
    else
        m_unfinished.insert(item);
}

void LibraryItems::announceBusyState(bool wasProcessing)
{
    if (isProcessing() != wasProcessing)
        emit isProcessingChanged();
}

LibraryCounts::Tally LibraryItems::tallyOf(const VideoItem& item)
{
    LibraryCounts::Tally tally;
    for (LibraryFilter filter : {LibraryFilter::videos, LibraryFilter::audio, LibraryFilter::starred, LibraryFilter::inProgress}) {
        if (isInFilter(item, filter))
            tally.filters |= LibraryCounts::bit(filter);
    }
    // Seconds count only when there is a transcript and the duration is known; otherwise the tally
    // keeps its default.
    if (item.hasTranscript() && item.durationSeconds())
        tally.transcribedSeconds = *item.durationSeconds();
    return tally;
}
