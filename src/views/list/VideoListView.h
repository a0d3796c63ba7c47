#pragma once

#include "library/VideoLibrary.h"
#include "views/list/RowWidgetList.h"
#include "views/list/VideoRowView.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class AudioPlayer;
class EmptyStateView;
class QFileDialog;
class QMenu;
class VideoListModel;

/// The middle column: the items of the sidebar's filter, one row each, with
/// single selection bound to the library's selection, a context menu per row,
/// an empty state per filter and the picker that locates a moved file.
class VideoListView : public QWidget
{
    Q_OBJECT
public:
    VideoListView(VideoLibrary& library, AudioPlayer& player, QWidget* parent = nullptr);

    struct EmptyText {
        QString title;
        QString symbol;
        QString description;
    };
    static EmptyText emptyText(LibraryFilter filter);

    /// The context menu of `item`'s row, as it would show now; the caller owns it.
    QMenu* contextMenu(const VideoLibrary::ItemPointer& item);

    RowWidgetList* listView() const { return m_list; }
    VideoListModel* model() const { return m_model; }
    EmptyStateView* emptyState() const { return m_empty; }
    /// The widget of `row`, which exists while the row is on screen or near it.
    VideoRowView* rowView(int row) const;
    /// The locate picker while it is open.
    QFileDialog* locatePicker() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VideoRowView* makeRowView(const QModelIndex& index);
    /// The height of a row's content at `width`, found once per width: its widget's, else measured.
    int rowContentHeight(const QModelIndex& index, int width);
    int measuredHeight(const VideoLibrary::ItemPointer& item, int width);
    void rowViewMayHaveChangedHeight(const VideoRowView& view);
    /// Measures a row again at its known width and relays the list out when it changed.
    void refreshHeight(const QModelIndex& index);
    /// Rows without a widget whose item changed may have changed height.
    void remeasureRows(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void showSelectionFromLibrary();
    void selectionChangedInList();
    /// Tells each row whether it sits on the selection.
    void markSelectedRows();
    void refreshEmptyState();
    void showContextMenu(const QPoint& position);
    void presentLocatePicker();
    void copy(const VideoLibrary::ItemPointer& item, bool summary);
    void remove(const VideoLibrary::ItemPointer& item);

    VideoLibrary& m_library;
    AudioPlayer& m_player;
    VideoListModel* m_model;
    RowWidgetList* m_list;
    EmptyStateView* m_empty;
    struct MeasuredHeight {
        int width = 0;
        int height = 0;
    };
    QHash<QUuid, MeasuredHeight> m_measuredHeights;
    QHash<VideoRowView::Shape, int> m_shapeHeights;
    /// The measuring row's own item, which it never shows.
    VideoLibrary::ItemPointer m_placeholderItem;
    /// Never shown: the rows without a widget are measured with it.
    VideoRowView* m_measuringRow;
    QFileDialog* m_locatePicker = nullptr;
    bool m_applyingSelection = false;
};
