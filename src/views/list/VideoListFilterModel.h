#pragma once

#include "library/VideoLibrary.h"

#include <QSortFilterProxyModel>
#include <QUuid>

class VideoListModel;

/// The items of the sidebar's filter, in the library's order: the library's
/// filter in front of the list model. A stage, a star or a source that
/// changes moves its item into or out of the filter at once.
class VideoListFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    VideoListFilterModel(VideoLibrary& library, VideoListModel& items, QObject* parent = nullptr);

    VideoLibrary::ItemPointer itemAt(int row) const;
    /// The index of the item with `id`, or an invalid one when it is not listed.
    QModelIndex indexOf(const QUuid& id) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    VideoLibrary& m_library;
    VideoListModel& m_items;
};
