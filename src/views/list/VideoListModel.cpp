#include "views/list/VideoListModel.h"

#include "views/list/VideoRowText.h"

#include <QSet>

VideoListModel::VideoListModel(VideoLibrary& library, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library)
    , m_rows(library.items())
{
    for (const auto& item : m_rows)
        watch(item.get());
    connect(&m_library, &VideoLibrary::itemsChanged, this, &VideoListModel::sync);
}

int VideoListModel::rowCount(const QModelIndex& parent) const
{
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
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].get() == item)
            return static_cast<int>(row);
    }
    return -1;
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
    const QList<VideoLibrary::ItemPointer>& target = m_library.items();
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
        for (qsizetype i = first; i <= row; ++i)
            disconnect(m_rows[i].get(), nullptr, this, nullptr);
        m_rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    // Items keep their relative order in the library (new ones arrive at the
    // front), so the rows left are in the target's order and only the new
    // items need inserting. Should that ever not hold, start over.
    if (!isInOrderWithin(m_rows, target)) {
        beginResetModel();
        for (const auto& item : m_rows)
            disconnect(item.get(), nullptr, this, nullptr);
        m_rows = target;
        for (const auto& item : m_rows)
            watch(item.get());
        endResetModel();
        return;
    }
    QSet<VideoItem*> present;
    for (const auto& item : m_rows)
        present.insert(item.get());
    for (qsizetype row = 0; row < target.size();) {
        if (row < m_rows.size() && m_rows[row] == target[row]) {
            ++row;
            continue;
        }
        qsizetype last = row;
        while (last + 1 < target.size() && !present.contains(target[last + 1].get()))
            ++last;
        insertRows(row, target.mid(row, last - row + 1));
        row = last + 1;
    }
}

void VideoListModel::insertRows(qsizetype first, const QList<VideoLibrary::ItemPointer>& items)
{
    beginInsertRows({}, static_cast<int>(first), static_cast<int>(first + items.size() - 1));
    for (qsizetype i = 0; i < items.size(); ++i) {
        m_rows.insert(first + i, items[i]);
        watch(items[i].get());
    }
    endInsertRows();
}
