#include "views/list/VideoListModel.h"

#include <QSet>

VideoListModel::VideoListModel(VideoLibrary& library, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library)
    , m_rows(library.filteredItems())
{
    connect(&m_library, &VideoLibrary::itemsChanged, this, &VideoListModel::sync);
    connect(&m_library, &VideoLibrary::filterChanged, this, &VideoListModel::sync);
    connect(&m_library, &VideoLibrary::itemChanged, this, &VideoListModel::itemChanged);
}

int VideoListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant VideoListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const VideoItem& item = *m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.title();
    case IdRole:
        return item.id();
    case ItemRole:
        return QVariant::fromValue(const_cast<VideoItem*>(&item));
    case StageRole:
        return QVariant::fromValue(item.stage());
    case IsStarredRole:
        return item.isStarred();
    default:
        return {};
    }
}

QHash<int, QByteArray> VideoListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "itemID");
    names.insert(ItemRole, "item");
    names.insert(StageRole, "stage");
    names.insert(IsStarredRole, "isStarred");
    return names;
}

VideoLibrary::ItemPointer VideoListModel::itemAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row] : nullptr;
}

int VideoListModel::rowOf(const QUuid& id) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row]->id() == id)
            return static_cast<int>(row);
    }
    return -1;
}

QModelIndex VideoListModel::indexOf(const QUuid& id) const
{
    const int row = rowOf(id);
    return row < 0 ? QModelIndex() : index(row);
}

namespace {

bool isInOrderWithin(const QList<VideoLibrary::ItemPointer>& part, const QList<VideoLibrary::ItemPointer>& whole)
{
    qsizetype next = 0;
    for (const auto& item : part) {
        while (next < whole.size() && whole[next] != item)
            ++next;
        if (next == whole.size())
            return false;
        ++next;
    }
    return true;
}

} // namespace

void VideoListModel::sync()
{
    const QList<VideoLibrary::ItemPointer> target = m_library.filteredItems();
    QSet<VideoItem*> kept;
    for (const auto& item : target)
        kept.insert(item.get());

    // Removal first, bottom up, one run of adjacent rows at a time.
    for (qsizetype row = m_rows.size() - 1; row >= 0;) {
        if (kept.contains(m_rows[row].get())) {
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > 0 && !kept.contains(m_rows[first - 1].get()))
            --first;
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(row));
        m_rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    // Items keep their relative order in the library (new ones arrive at the
    // front), so the rows left are in the target's order and only the new
    // items need inserting. Should that ever not hold, start over.
    if (!isInOrderWithin(m_rows, target)) {
        beginResetModel();
        m_rows = target;
        endResetModel();
        return;
    }
    for (qsizetype row = 0; row < target.size();) {
        if (row < m_rows.size() && m_rows[row] == target[row]) {
            ++row;
            continue;
        }
        qsizetype last = row;
        while (last + 1 < target.size() && !m_rows.contains(target[last + 1]))
            ++last;
        beginInsertRows({}, static_cast<int>(row), static_cast<int>(last));
        for (qsizetype i = row; i <= last; ++i)
            m_rows.insert(i, target[i]);
        endInsertRows();
        row = last + 1;
    }
}

void VideoListModel::itemChanged(VideoItem* item)
{
    // A change of stage or star may move the item into or out of the filter.
    const bool belongs = m_library.item(item->id()) && VideoLibrary::isInFilter(*item, m_library.filter());
    const int row = rowOf(item->id());
    if (belongs != (row >= 0)) {
        sync();
        return;
    }
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}
