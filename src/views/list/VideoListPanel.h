#pragma once

#include "library/VideoLibrary.h"

#include <QWidget>

class AudioPlayer;
class EmptyStateView;
class PlayPauseButton;
class QFileDialog;
class QListView;
class QMenu;
class RowPlayButton;
class StagePulse;
class VideoListFilterModel;
class VideoListModel;
class VideoRowDelegate;
class VideoRowsView;

/// The middle column's panel around the list of painted rows
/// (VideoRowsView): the items of the sidebar's filter, one row each, with
/// single selection bound to the library's selection, a context
/// menu per row, the play button of the row that offers it, an empty state
/// per filter and the picker that locates a moved file.
class VideoListPanel : public QWidget
{
    Q_OBJECT
public:
    VideoListPanel(VideoLibrary& library, AudioPlayer& player, QWidget* parent = nullptr);

    struct EmptyText {
        QString title;
        QString symbol;
        QString description;
    };
    static EmptyText emptyText(LibraryFilter filter);

    /// The context menu of `item`'s row, as it would show now; the caller owns it.
    QMenu* contextMenu(const VideoLibrary::ItemPointer& item);

    QListView* listView() const;
    /// The rows as listed: the sidebar's filter over every item.
    VideoListFilterModel* model() const { return m_filter; }
    VideoRowDelegate* delegate() const { return m_delegate; }
    EmptyStateView* emptyState() const { return m_empty; }
    PlayPauseButton* playButton() const;
    /// The row the play button is over, or -1 while it is hidden.
    int playButtonRow() const;
    StagePulse& pulse() const { return *m_pulse; }
    /// The locate picker while it is open.
    QFileDialog* locatePicker() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSelectionFromLibrary();
    void selectionChangedInList();
    void refreshEmptyState();
    void refreshPulse();
    void repaintRunningRows();
    /// Once the current changes have been handled, the play button finds its row again.
    void placePlayButtonLater();
    void showContextMenu(const QPoint& position);
    void presentLocatePicker();
    void copy(const VideoLibrary::ItemPointer& item, bool summary);
    void remove(const VideoLibrary::ItemPointer& item);

    VideoLibrary& m_library;
    AudioPlayer& m_player;
    VideoListModel* m_items;
    VideoListFilterModel* m_filter;
    VideoRowsView* m_list;
    StagePulse* m_pulse;
    VideoRowDelegate* m_delegate;
    RowPlayButton* m_playButton;
    EmptyStateView* m_empty;
    QFileDialog* m_locatePicker = nullptr;
    bool m_applyingSelection = false;
    bool m_isPlacingLater = false;
};
