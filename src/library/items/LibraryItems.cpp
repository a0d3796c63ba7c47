#include "library/items/LibraryItems.h"

LibraryItems::LibraryItems(QObject* parent)
    : QObject(parent)
{
}

LibraryItems::~LibraryItems()
{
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

qsizetype LibraryItems::rowOf(const QUuid& id) const
{
    const auto place = m_placeFromEnd.constFind(id);
    if (place == m_placeFromEnd.cend() || *place < 0 || *place >= m_items.size())
        return -1;
    return m_items.size() - 1 - *place;
}

// An item behind another of the same id is found by looking further.
qsizetype LibraryItems::rowOf(const VideoItem* item) const
{
    const qsizetype first = item ? rowOf(item->id()) : -1;
    if (first < 0 || m_items[first].get() == item)
        return first;
    if (m_sharedIds.contains(item->id())) {
        for (qsizetype row = first + 1; row < m_items.size(); ++row) {
            if (m_items[row].get() == item)
                return row;
        }
    }
    return -1;
}

QList<LibraryItems::ItemPointer> LibraryItems::itemsWith(const QUuid& id) const
{
    const qsizetype first = rowOf(id);
    if (first < 0)
        return {};
    if (!m_sharedIds.contains(id))
        return {m_items[first]};
    QList<ItemPointer> found;
    for (qsizetype row = first; row < m_items.size(); ++row) {
        if (m_items[row]->id() == id)
            found.append(m_items[row]);
    }
    return found;
}

void LibraryItems::prepend(const ItemPointer& item)
{
    const bool wasProcessing = isProcessing();
    // The new item comes first, so its id names it from now on.
    if (m_placeFromEnd.contains(item->id()))
        m_sharedIds.insert(item->id());
    m_placeFromEnd.insert(item->id(), m_items.size());
    m_items.prepend(item);
    follow(item.get());
    emit rowsInserted(0, 0);
    emit countsChanged();
    announceBusyState(wasProcessing);
}

bool LibraryItems::remove(const QUuid& id)
{
    qsizetype row = rowOf(id);
    if (row < 0)
        return false;
    const bool wasProcessing = isProcessing();
    if (!m_sharedIds.contains(id)) {
        removeRow(row);
        m_placeFromEnd.remove(id);
        // The first items of the ids in front of it are one place nearer the end now.
        for (qsizetype i = 0; i < row; ++i) {
            const auto place = m_placeFromEnd.find(m_items[i]->id());
            if (place != m_placeFromEnd.end() && *place == m_items.size() - i)
                --*place;
        }
    } else {
        for (; row < m_items.size(); ++row) {
            if (m_items[row]->id() == id)
                removeRow(row--);
        }
        indexRows();
    }
    emit countsChanged();
    announceBusyState(wasProcessing);
    return true;
}

// Announces the row's removal around taking it out; the index is the caller's.
void LibraryItems::removeRow(qsizetype row)
{
    emit rowsAboutToBeRemoved(row, row);
    const ItemPointer gone = m_items.takeAt(row);
    unfollow(gone.get());
    emit rowsRemoved(row, row);
}

void LibraryItems::replaceAll(QList<ItemPointer> items)
{
    const bool wasProcessing = isProcessing();
    for (const ItemPointer& item : std::as_const(m_items))
        unfollow(item.get());
    m_items = std::move(items);
    m_unfinished.clear();
    m_counts.clear();
    indexRows();
    for (const ItemPointer& item : std::as_const(m_items))
        follow(item.get());
    emit listReset();
    emit countsChanged();
    announceBusyState(wasProcessing);
}

// Each id's entry is the place of its first item.
void LibraryItems::indexRows()
{
    m_placeFromEnd.clear();
    m_sharedIds.clear();
    m_placeFromEnd.reserve(m_items.size());
    for (qsizetype row = 0; row < m_items.size(); ++row) {
        const QUuid id = m_items[row]->id();
        if (m_placeFromEnd.contains(id))
            m_sharedIds.insert(id);
        else
            m_placeFromEnd.insert(id, m_items.size() - 1 - row);
    }
}

LibraryItems::ItemPointer LibraryItems::currentProcessingItem() const
{
    if (m_unfinished.isEmpty())
        return nullptr;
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
    if (item.hasTranscript() && item.durationSeconds())
        tally.transcribedSeconds = *item.durationSeconds();
    return tally;
}
