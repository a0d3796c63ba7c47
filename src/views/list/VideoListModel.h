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
/// sidebar's filter sits in front of it). It follows the rows the library's
/// list announces, inserting and removing them in place, so views keep their
/// selection; a change of a field a row shows announces that row alone, found
/// through the list's index.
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
    void insertListRows(qsizetype first, qsizetype last);
    void beginRemovingRows(qsizetype first, qsizetype last);
    void endRemovingRows(qsizetype first, qsizetype last);
    void resetRows();
    /// Announces the fields each row shows, for that row alone.
    void watch(VideoItem* item);
    void rowChanged(VideoItem* item);

    const LibraryItems& m_items;
    // The rows as announced so far: between a change of the list and its
    // signal the model still answers for the rows the views know.
    QList<VideoLibrary::ItemPointer> m_rows;
};
