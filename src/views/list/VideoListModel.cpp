/*
 * Presents the library's item list to Qt views from a private copy of its rows. Once built, the
 * copy changes only between the begin and end calls that tell the views, driven by the signals of
 * LibraryItems. Each item in the copy has a connection made by watch() when its row enters and cut
 * when it leaves, which turns a field change into dataChanged for that row.
 */
#include "views/list/VideoListModel.h"

#include "views/list/VideoRowText.h"


VideoListModel::VideoListModel(VideoLibrary& library, QObject* parent)
    : QAbstractListModel(parent)
    , m_items(library.itemList())
    , m_rows(m_items.all())
{
    for (const auto& item : std::as_const(m_rows))
        watch(item.get());
    connect(&m_items, &LibraryItems::rowsInserted, this, &VideoListModel::insertListRows);
    connect(&m_items, &LibraryItems::rowsAboutToBeRemoved, this, &VideoListModel::beginRemovingRows);
    connect(&m_items, &LibraryItems::rowsRemoved, this, &VideoListModel::endRemovingRows);
    connect(&m_items, &LibraryItems::listReset, this, &VideoListModel::resetRows);
}

int VideoListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

namespace {

/// What a screen reader says besides the title: the kind, the state and the date.
QString accessibleDescription(const VideoItem& item)
{
    QStringList parts{item.source().kindLabel()};
    if (item.stage().kind() == VideoItemStage::Kind::fileMissing)
        parts.append(VideoRowText::missingNote());
    else if (const std::optional<QString> status = VideoRowText::status(item.stage()))
        parts.append(*status);
    parts.append(VideoRowText::date(item));
    if (item.isStarred())
        parts.append(QStringLiteral("Starred"));
    return parts.join(QStringLiteral(", "));
}

} // namespace

QVariant VideoListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const VideoItem& item = *m_rows[index.row()];
    // Qt's own roles are answered first, the rest are tried as a VideoListRole, and a role that
    // neither switch knows gets an empty QVariant.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.title();
    case Qt::AccessibleDescriptionRole:
        return accessibleDescription(item);
    default:
        break;
    }
    switch (static_cast<VideoListRole>(role)) {
    case VideoListRole::id:
        return item.id();
    case VideoListRole::item:
        // A bare pointer that does not keep the item alive, so it should not be held beyond the
        // row.
        return QVariant::fromValue(const_cast<VideoItem*>(&item));
    case VideoListRole::stage:
        return QVariant::fromValue(item.stage());
    case VideoListRole::isStarred:
        return item.isStarred();
    }
    return {};
}

QHash<int, QByteArray> VideoListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(static_cast<int>(VideoListRole::id), "itemID");
    names.insert(static_cast<int>(VideoListRole::item), "item");
    names.insert(static_cast<int>(VideoListRole::stage), "stage");
    names.insert(static_cast<int>(VideoListRole::isStarred), "isStarred");
    return names;
}

VideoLibrary::ItemPointer VideoListModel::itemAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row] : nullptr;
}

int VideoListModel::rowOf(const VideoItem* item) const
{
    // The list may be ahead of m_rows: after an insertion at row 0 it can answer 5 for an item
    // still at 4 here, and the check below then gives -1.
    const qsizetype row = m_items.rowOf(item);
    // Only a row the views were told of.
    return row >= 0 && row < m_rows.size() && m_rows[row].get() == item ? static_cast<int>(row) : -1;
}

void VideoListModel::watch(VideoItem* item)
{
    // The fields a row shows, and those the sidebar's filter reads (the kind
    // of media follows the source, "in progress" the stage): one connection
    // an item, as a library of 100,000 items pays for each.
    connect(item, &VideoItem::shownFieldChanged, this, [this, item] { rowChanged(item); });
}

void VideoListModel::rowChanged(VideoItem* item)
{
    const int row = rowOf(item);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

void VideoListModel::insertListRows(qsizetype first, qsizetype last)
{
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
    // Going upwards puts each item straight at its final row, as the list already holds the new
    // items when it signals.
    for (qsizetype row = first; row <= last; ++row) {
        const VideoLibrary::ItemPointer& item = m_items.all()[row];
        m_rows.insert(row, item);
        watch(item.get());
    }
    endInsertRows();
}

void VideoListModel::beginRemovingRows(qsizetype first, qsizetype last)
{
    // Only announces the removal. m_rows keeps the rows until endRemovingRows(), so views can
    // still read them while they react.
    beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
}

void VideoListModel::endRemovingRows(qsizetype first, qsizetype last)
{
    // Cut while m_rows still holds the items. One that lives on elsewhere would otherwise keep
    // calling rowChanged().
    for (qsizetype row = first; row <= last; ++row)
        disconnect(m_rows[row].get(), nullptr, this, nullptr);
    // Both ends are included: rows 3 to 5 are 5 - 3 + 1 = 3 rows.
    m_rows.remove(first, last - first + 1);
    endRemoveRows();
}

void VideoListModel::resetRows()
{
    beginResetModel();
    // An item found in both the old and the new list would otherwise be connected twice and
    // announce each change twice.
    for (const auto& item : std::as_const(m_rows))
        disconnect(item.get(), nullptr, this, nullptr);
    m_rows = m_items.all();
    for (const auto& item : std::as_const(m_rows))
        watch(item.get());
    endResetModel();
}
