/*
 * Narrows the list model to the items that the library's current filter accepts, testing the rows
 * again when that filter changes. itemAt() and indexOf() translate between this model's rows and
 * those of the source.
 */
#include "views/list/VideoListFilterModel.h"

#include "views/list/VideoListModel.h"

VideoListFilterModel::VideoListFilterModel(VideoLibrary& library, VideoListModel& items, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_library(library)
    , m_items(items)
{
    setSourceModel(&items);
    // Also tests a row again when the source announces dataChanged for it.
    setDynamicSortFilter(true);
    connect(&m_library, &VideoLibrary::filterChanged, this, &VideoListFilterModel::invalidateFilter);
}

bool VideoListFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    const VideoLibrary::ItemPointer item = m_items.itemAt(sourceRow);
    return item && VideoLibrary::isInFilter(*item, m_library.filter());
}

VideoLibrary::ItemPointer VideoListFilterModel::itemAt(int row) const
{
    return m_items.itemAt(mapToSource(index(row, 0)).row());
}

QModelIndex VideoListFilterModel::indexOf(const QUuid& id) const
{
    const VideoLibrary::ItemPointer item = m_library.item(id);
    const int row = item ? m_items.rowOf(item.get()) : -1;
    // An item that the filter hides maps to an invalid index too.
    return row < 0 ? QModelIndex() : mapFromSource(m_items.index(row));
}
