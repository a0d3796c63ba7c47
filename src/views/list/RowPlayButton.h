#pragma once

#include <QObject>
#include <QPersistentModelIndex>

class AudioPlayer;
class PlayPauseButton;
class VideoRowDelegate;
class VideoRowsView;

/// The one live play/pause button of the item list, moved over the row that
/// offers it: the row whose thumbnail the pointer is on, else, while the user
/// moves through the list with the keys, the list's current row, else the row
/// of the item loaded in the player. Only items with audio to play offer it.
/// From the keyboard, Tab moves from the list onto the button and Space
/// presses it; a click in the list ends the keyboard's turn.
class RowPlayButton : public QObject
{
    Q_OBJECT
public:
    RowPlayButton(VideoRowsView& list, VideoRowDelegate& delegate, AudioPlayer& player);

    PlayPauseButton* button() const { return m_button; }
    /// The row the button is over; invalid while it is hidden.
    QModelIndex row() const { return m_row; }
    /// Puts the button where it belongs now.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The row whose thumbnail is under `position` of the viewport.
    QModelIndex thumbnailAt(const QPoint& position) const;
    bool offersPlayback(const QModelIndex& index) const;
    QModelIndex currentItemRow() const;
    /// The list's current row while the keys move through the list or are on the button.
    QModelIndex keyboardRow() const;
    void placeLater();
    void setHovered(const QModelIndex& index);
    void togglePlayback();

    VideoRowsView& m_list;
    VideoRowDelegate& m_delegate;
    AudioPlayer& m_player;
    PlayPauseButton* m_button;
    QPersistentModelIndex m_hovered;
    QPersistentModelIndex m_row;
    /// The keys, not the pointer, moved through the list last.
    bool m_usingKeys = false;
};
