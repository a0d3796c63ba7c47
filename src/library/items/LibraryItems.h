#pragma once

#include "library/items/LibraryCounts.h"
#include "library/items/LibraryFilter.h"
#include "library/items/VideoItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <memory>

/// The items of the open library folder in list order, newest first, with
/// the row of each item's id. Every change of the list is announced with the
/// rows it moved, so that a list model follows it row by row; the filters'
/// counts and the busy state follow the rows and the items' stages one item
/// at a time. Each value is current before any of its signals goes out.
///
/// An id may stand on more than one item (a manifest merged or restored by
/// hand): the id then names the first of them, and removing it removes them
/// all, whatever the list holds. Confined to the main thread.
class LibraryItems : public QObject, private VideoItem::ListObserver
{
    Q_OBJECT
public:
    using ItemPointer = std::shared_ptr<VideoItem>;

    explicit LibraryItems(QObject* parent = nullptr);
    /// An item that outlives the list (in a task) no longer tells it anything.
    ~LibraryItems() override;

    const QList<ItemPointer>& all() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    /// The first item with `id`, or null.
    ItemPointer item(const QUuid& id) const;
    /// The row of the first item with `id`, or -1.
    qsizetype rowOf(const QUuid& id) const;
    /// The row of `item` itself, or -1.
    qsizetype rowOf(const VideoItem* item) const;
    /// Every item with `id`, in list order.
    QList<ItemPointer> itemsWith(const QUuid& id) const;

    /// Puts `item` at the front.
    void prepend(const ItemPointer& item);
    /// Takes every item with `id` out of the list; whether one was listed.
    bool remove(const QUuid& id);
    /// Replaces the whole list: a folder's items as opened, or none.
    void replaceAll(QList<ItemPointer> items);

    /// Takes the item's tally again after a change it does not announce
    /// (its files read, finding no transcript).
    void retally(const VideoItem* item);

    /// The first item, in list order, that is still being processed.
    ItemPointer currentProcessingItem() const;
    /// The busy gate: adding, retrying, re-summarising and moving wait while it holds.
    bool isProcessing() const { return !m_unfinished.isEmpty(); }
    /// How many items `filter` lists.
    int count(LibraryFilter filter) const { return m_counts.count(filter); }
    /// Whether `item` is listed under `filter`.
    static bool isInFilter(const VideoItem& item, LibraryFilter filter);

signals:
    /// Rows [first, last] are new.
    void rowsInserted(qsizetype first, qsizetype last);
    /// Rows [first, last] go next; they are still listed.
    void rowsAboutToBeRemoved(qsizetype first, qsizetype last);
    /// Rows [first, last] have gone; the rows after them moved up.
    void rowsRemoved(qsizetype first, qsizetype last);
    /// The whole list was replaced.
    void listReset();
    /// A filter's count or the transcribed duration of the items changed:
    /// the list changed, or an item's stage, star, source (its media kind),
    /// duration or having a transcript did.
    void countsChanged();
    /// `isProcessing()` changed: an item's stage or the list moved it.
    void isProcessingChanged();

private:
    void itemChanged(VideoItem& item) override;
    void itemStageChanged(VideoItem& item) override;
    void follow(VideoItem* item);
    void unfollow(VideoItem* item);
    void noteStage(const VideoItem* item);
    void announceBusyState(bool wasProcessing);
    static LibraryCounts::Tally tallyOf(const VideoItem& item);
    void removeRow(qsizetype row);
    void indexRows();

    QList<ItemPointer> m_items;
    // The place of the first item with each id, counted from the end of the
    // list: a new item at the front moves no other's entry.
    QHash<QUuid, qsizetype> m_placeFromEnd;
    QSet<QUuid> m_sharedIds; // ids that stand on more than one item
    QSet<const VideoItem*> m_unfinished;
    LibraryCounts m_counts;
};
