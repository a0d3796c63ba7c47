#pragma once

#include "library/VideoLibrary.h"

#include <QAbstractListModel>

/// The items of the library's current filter, in the library's order, as a
/// list model. Rows are inserted, removed and changed in place as the list,
/// the filter and the items change (a stage or a star can move an item into
/// or out of the filter), so views keep their selection and row widgets.
class VideoListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, ///< QUuid
        ItemRole,                  ///< VideoItem*
        StageRole,                 ///< VideoItemStage
        IsStarredRole,             ///< bool
    };

    explicit VideoListModel(VideoLibrary& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    VideoLibrary::ItemPointer itemAt(int row) const;
    /// The row of the item with `id`, or -1.
    int rowOf(const QUuid& id) const;
    QModelIndex indexOf(const QUuid& id) const;

private:
    /// Brings the rows to the library's filtered items with the fewest moves.
    void sync();
    void itemChanged(VideoItem* item);

    VideoLibrary& m_library;
    QList<VideoLibrary::ItemPointer> m_rows;
};
