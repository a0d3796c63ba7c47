#pragma once

#include "library/VideoLibrary.h"

#include <QAbstractListModel>

/// What the rows of the item list read besides Qt's display and accessible texts.
enum class VideoListRole {
    id = Qt::UserRole + 1, ///< QUuid
    item,                  ///< VideoItem*
    stage,                 ///< VideoItemStage
    isStarred,             ///< bool
};

/// Every item of the library, in the library's order, as a list model (the
/// sidebar's filter sits in front of it). Rows are inserted and removed in
/// place as the library's list changes, so views keep their selection; a
/// change of a field a row shows announces that row alone.
class VideoListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit VideoListModel(VideoLibrary& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    VideoLibrary::ItemPointer itemAt(int row) const;
    /// The row of `item`, or -1.
    int rowOf(const VideoItem* item) const;

private:
    /// Brings the rows to the library's items with the fewest moves.
    void sync();
    void insertRows(qsizetype first, const QList<VideoLibrary::ItemPointer>& items);
    /// Announces the fields each row shows, for that row alone.
    void watch(VideoItem* item);
    void rowChanged(VideoItem* item);

    VideoLibrary& m_library;
    QList<VideoLibrary::ItemPointer> m_rows;
};
