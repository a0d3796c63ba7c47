/*
 * Keeps a single button in step with the list, the pointer, the keyboard and the player. Event
 * filters and signals record what changed and lead to place(), which alone picks the row, tells
 * the delegate about it and moves, labels or hides the button. A click then acts on m_row, the row
 * chosen by the last place(). Hovered and chosen rows are held as persistent indexes, so they
 * follow their rows when the model inserts or removes others.
 */
#include "views/list/RowPlayButton.h"

#include "library/items/VideoItem.h"
#include "views/list/VideoListModel.h"
#include "views/list/VideoRowDelegate.h"
#include "views/list/VideoRowsView.h"
#include "views/player/AudioPlayer.h"
#include "views/player/PlayPauseButton.h"

#include <QEvent>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

VideoItem* itemOf(const QModelIndex& index)
{
    return index.isValid() ? index.data(static_cast<int>(VideoListRole::item)).value<VideoItem*>() : nullptr;
}

} // namespace

RowPlayButton::RowPlayButton(VideoRowsView& list, VideoRowDelegate& delegate, AudioPlayer& player)
    : QObject(&list)
    , m_list(list)
    , m_delegate(delegate)
    , m_player(player)
    , m_button(new PlayPauseButton(list.viewport()))
{
    m_button->setObjectName(QStringLiteral("rowPlayButton"));
    m_button->hide();
    // Without tracking, Qt sends MouseMove only while a mouse button is held, and hovering would
    // go unnoticed.
    m_list.viewport()->setMouseTracking(true);
    m_list.viewport()->installEventFilter(this);
    m_list.installEventFilter(this);
    m_button->installEventFilter(this);
    connect(m_button, &QAbstractButton::clicked, this, &RowPlayButton::togglePlayback);
    connect(&m_player, &AudioPlayer::currentItemIDChanged, this, &RowPlayButton::place);
    connect(&m_player, &AudioPlayer::isPlayingChanged, this, &RowPlayButton::place);
    connect(m_list.verticalScrollBar(), &QScrollBar::valueChanged, this, &RowPlayButton::place);
}

bool RowPlayButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_list || watched == m_button) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Now, before the key acts: a Tab moves the focus at once, and the
            // button must already be over the current row to take it. Again
            // once the key has moved the current row.
            m_usingKeys = true;
            place();
            placeLater();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // After the focus has settled: between the list and the button it passes through neither.
            placeLater();
            break;
        default:
            break;
        }
    }
    if (watched == m_list.viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_usingKeys = false;
            break;
        case QEvent::MouseMove:
            setHovered(thumbnailAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
            break;
        // Moving onto the button sends the viewport no Leave, since the button is its child, so
        // the row stays hovered while the button is being pressed.
        case QEvent::Leave:
            setHovered({});
            break;
        case QEvent::Resize:
            place();
            break;
        default:
            break;
        }
    }
    // The base filter returns false: events are only observed here, and the list and the button
    // still handle them.
    return QObject::eventFilter(watched, event);
}

QModelIndex RowPlayButton::thumbnailAt(const QPoint& position) const
{
    const QModelIndex index = m_list.indexAt(position);
    if (!index.isValid())
        return {};
    // The layout is asked for with the row's rectangle in the viewport, so its thumbnail is in the
    // same coordinates as `position`. Elsewhere in the row, over the title for instance, the
    // result is invalid.
    return m_delegate.layout(index, m_list.visualRect(index)).thumbnail.contains(position) ? index : QModelIndex();
}

void RowPlayButton::setHovered(const QModelIndex& index)
{
    // The pointer sends many moves within one thumbnail; place() runs only when the row changes.
    if (m_hovered == index)
        return;
    m_hovered = index;
    place();
}

bool RowPlayButton::offersPlayback(const QModelIndex& index) const
{
    // An invalid index gives a null item and so false, which lets place() pass in candidates
    // without checking them first.
    const VideoItem* item = itemOf(index);
    return item && m_player.audioURL(*item).has_value();
}

QModelIndex RowPlayButton::currentItemRow() const
{
    const std::optional<QUuid> current = m_player.currentItemID();
    if (!current)
        return {};
    // Only the rows on screen can carry the button.
    for (const QModelIndex& index : m_list.rowsOnScreen()) {
        if (index.data(static_cast<int>(VideoListRole::id)).toUuid() == *current)
            return index;
    }
    return {};
}

QModelIndex RowPlayButton::keyboardRow() const
{
    if (!m_usingKeys || (!m_list.hasFocus() && !m_button->hasFocus()))
        return {};
    return m_list.currentIndex();
}

void RowPlayButton::placeLater()
{
    // Queued calls run from the event loop, after the current event has been handled, and are
    // dropped if this object is destroyed first.
    QMetaObject::invokeMethod(this, &RowPlayButton::place, Qt::QueuedConnection);
}

void RowPlayButton::place()
{
    // Candidates are tried in order, and one without audio gives way to the next: with the pointer
    // on a row that has none, the button can still go to the keyboard's row or to the loaded
    // item's.
    QModelIndex row = m_hovered.isValid() && offersPlayback(m_hovered) ? QModelIndex(m_hovered) : QModelIndex();
    if (!row.isValid() && offersPlayback(keyboardRow()))
        row = keyboardRow();
    if (!row.isValid()) {
        row = currentItemRow();
        if (!offersPlayback(row))
            row = {};
    }
    // These updates only schedule painting, so both the row left and the row entered are drawn
    // after setRowUnderButton() below has told the delegate of the change.
    if (m_row != row) {
        m_list.update(m_row);
        m_list.update(row);
    }
    m_row = row;
    m_delegate.setRowUnderButton(row);
    if (!row.isValid()) {
        m_button->hide();
        return;
    }
    const VideoItem* item = itemOf(row);
    // Pause needs both: the loaded item while paused, and a hovered row of another item, show
    // play.
    m_button->setShowsPause(m_player.currentItemID() == item->id() && m_player.isPlaying());
    m_button->setSubject(item->title());
    // Set even when the row is the same, because scrolling and resizing move the row's rectangle
    // without changing its index.
    m_button->setGeometry(m_delegate.layout(row, m_list.visualRect(row)).playButton);
    m_button->show();
}

void RowPlayButton::togglePlayback()
{
    // If the row was removed since the last place(), the persistent index is invalid, the item is
    // null and the click does nothing.
    if (const VideoItem* item = itemOf(m_row))
        m_player.togglePlayback(*item);
}
