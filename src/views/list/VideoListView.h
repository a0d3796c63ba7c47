#pragma once

#include "library/VideoLibrary.h"

#include <QWidget>

class AudioPlayer;
class EmptyStateView;
class QFileDialog;
class QListView;
class QMenu;
class VideoListModel;
class VideoRowView;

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

    QListView* listView() const { return m_list; }
    VideoListModel* model() const { return m_model; }
    EmptyStateView* emptyState() const { return m_empty; }
    VideoRowView* rowView(int row) const;
    /// The locate picker while it is open.
    QFileDialog* locatePicker() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addRowViews(int first, int last);
    void addAllRowViews();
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
    QListView* m_list;
    EmptyStateView* m_empty;
    QFileDialog* m_locatePicker = nullptr;
    bool m_applyingSelection = false;
};
