/*
 * Shows the filtered item list and keeps its selection, empty-state text, play button and pulse in
 * step with the library. Selection travels both ways, and m_applyingSelection marks the changes
 * that come from the library or from a row removal, so that they are not written back. The
 * constructor's connections fan the model's signals out to the refresh methods, with the play
 * button's placement gathered into one queued call. Choices in the context menu and the locate
 * picker are passed on to the library.
 */
#include "views/list/VideoListPanel.h"

#include "platform/desktop/Pasteboard.h"
#include "views/adding/MediaFilePicker.h"
#include "views/list/RowPlayButton.h"
#include "views/list/StageBar.h"
#include "views/list/StagePulse.h"
#include "views/list/VideoListFilterModel.h"
#include "views/list/VideoListModel.h"
#include "views/list/VideoRowDelegate.h"
#include "views/list/VideoRowsView.h"
#include "views/player/AudioPlayer.h"
#include "views/player/PlayPauseButton.h"
#include "views/widgets/EmptyStateView.h"

#include <QDesktopServices>
#include <QEvent>
#include <QListView>
#include <QMenu>
#include <QStyle>
#include <QPointer>
#include <QVBoxLayout>

VideoListPanel::VideoListPanel(VideoLibrary& library, AudioPlayer& player, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_player(player)
    , m_items(new VideoListModel(library, this))
    , m_filter(new VideoListFilterModel(library, *m_items, this))
    , m_list(new VideoRowsView(this))
    , m_pulse(new StagePulse(this))
    , m_delegate(new VideoRowDelegate(*m_list, player, *m_pulse))
    , m_playButton(new RowPlayButton(*m_list, *m_delegate, player))
    , m_empty(new EmptyStateView(m_list->viewport()))
{
    m_list->setObjectName(QStringLiteral("itemList"));
    m_list->setAccessibleName(QStringLiteral("Items"));
    // A row that leaves the filter takes the list's selection with it (the
    // view moves it to a neighbour), but the item stays the library's
    // selection. Connected before the view's own handlers, so they run inside.
    connect(m_filter, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_applyingSelection = true; });
    // With the rows gone, the library's selection is applied again: a selected item that is still
    // listed is selected once more, and for one that left, the neighbour the view picked is
    // cleared.
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_applyingSelection = false;
        showSelectionFromLibrary();
    });
    // Set before the model: changing the scroll mode lays out every row at once.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Setting a model gives the view a new selection model, so the connections to selectionModel()
    // below have to come after this line.
    m_list->setModel(m_filter);
    m_list->setItemDelegate(m_delegate);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter() see the viewport's resize, show and hide events.
    m_list->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &VideoListPanel::refreshEmptyState);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &VideoListPanel::refreshEmptyState);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &VideoListPanel::refreshEmptyState);
    // Switching between two empty filters inserts and removes no rows, yet the text must change.
    // The filter model connected to this signal earlier, so its row count is already up to date
    // here.
    connect(&m_library, &VideoLibrary::filterChanged, this, &VideoListPanel::refreshEmptyState);
    connect(&m_library, &VideoLibrary::selectedItemIDChanged, this, &VideoListPanel::showSelectionFromLibrary);
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &VideoListPanel::showSelectionFromLibrary);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &VideoListPanel::showSelectionFromLibrary);
    connect(m_list, &VideoRowsView::aboutToLayOutRows, this, [this] { m_delegate->prepareSizes(m_library.items()); });
    connect(m_list, &VideoRowsView::rowsLaidOut, this, &VideoListPanel::placePlayButtonLater);
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &VideoListPanel::placePlayButtonLater);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &VideoListPanel::placePlayButtonLater);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &VideoListPanel::placePlayButtonLater);
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, &VideoListPanel::placePlayButtonLater);
    connect(m_filter, &QAbstractItemModel::dataChanged, this, &VideoListPanel::placePlayButtonLater);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VideoListPanel::selectionChangedInList);
    // From the keyboard the button follows the list's current row.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &VideoListPanel::placePlayButtonLater);
    connect(m_list, &QWidget::customContextMenuRequested, this, &VideoListPanel::showContextMenu);
    connect(&m_library, &VideoLibrary::isLocateImporterPresentedChanged, this, &VideoListPanel::presentLocatePicker);
    connect(&m_library, &VideoLibrary::isProcessingChanged, this, &VideoListPanel::refreshPulse);
    connect(m_pulse, &StagePulse::opacityChanged, this, &VideoListPanel::repaintRunningRows);

    // The signals report only later changes, so the state found at construction is applied once by
    // hand, including a locate request that is already pending. The pulse waits for the viewport's
    // Show event.
    refreshEmptyState();
    showSelectionFromLibrary();
    if (m_library.isLocateImporterPresented())
        presentLocatePicker();
}

VideoListPanel::EmptyText VideoListPanel::emptyText(LibraryFilter filter)
{
    switch (filter) {
    case LibraryFilter::videos:
        return {QStringLiteral("No Videos Yet"), QStringLiteral("film.stack"),
                QStringLiteral("Drop a video file anywhere in the window, or add a YouTube link with Ctrl+N.")};
    case LibraryFilter::audio:
        return {QStringLiteral("No Audio Yet"), QStringLiteral("waveform"),
                QStringLiteral("Drop an audio file anywhere in the window, or add an Apple Podcasts episode link with "
                               "Ctrl+N.")};
    case LibraryFilter::starred:
        return {QStringLiteral("No Starred Items"), QStringLiteral("star"),
                QStringLiteral("Star an item — from its toolbar or right-click menu — to keep it handy here.")};
    case LibraryFilter::inProgress:
        // Leaves the switch for the text below, which also serves a value that matches no case.
        break;
    }
    return {QStringLiteral("Nothing in Progress"), QStringLiteral("checkmark.circle"),
            QStringLiteral("Everything in your library is finished.")};
}

QListView* VideoListPanel::listView() const
{
    return m_list;
}

PlayPauseButton* VideoListPanel::playButton() const
{
    return m_playButton->button();
}

int VideoListPanel::playButtonRow() const
{
    return m_playButton->row().isValid() ? m_playButton->row().row() : -1;
}

QFileDialog* VideoListPanel::locatePicker() const
{
    return m_locatePicker;
}

void VideoListPanel::showSelectionFromLibrary()
{
    // No selection in the library and a selected item that the filter hides both end in an invalid
    // index. The list then shows nothing selected, while the library keeps its ID.
    const QModelIndex index = m_library.selectedItemID() ? m_filter->indexOf(*m_library.selectedItemID()) : QModelIndex();
    // The selection model signals from inside the calls below. Without the flag, clearing the list
    // for a hidden item would also clear the library's selection.
    m_applyingSelection = true;
    if (index.isValid()) {
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    } else {
        m_list->selectionModel()->clearSelection();
    }
    m_applyingSelection = false;
}

void VideoListPanel::selectionChangedInList()
{
    if (m_applyingSelection)
        return;
    // Reads the whole selection instead of the signal's difference; single selection leaves at
    // most one index in it.
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        m_library.setSelectedItemID(std::nullopt);
    else
        m_library.setSelectedItemID(selected.first().data(static_cast<int>(VideoListRole::id)).toUuid());
}

void VideoListPanel::refreshEmptyState()
{
    const bool empty = m_filter->rowCount() == 0;
    if (empty) {
        const EmptyText text = emptyText(m_library.filter());
        m_empty->setContent(text.symbol, text.title, text.description);
        // No layout manages the overlay inside the viewport, so it is sized here when shown and
        // again on each resize of the viewport.
        m_empty->setGeometry(m_list->viewport()->rect());
    }
    m_empty->setVisible(empty);
}

bool VideoListPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport()) {
        switch (event->type()) {
        case QEvent::Resize:
            m_empty->setGeometry(m_list->viewport()->rect());
            break;
        case QEvent::Show:
        case QEvent::Hide:
            refreshPulse();
            break;
        default:
            break;
        }
    }
    // The events are only observed: the base class returns false, so the viewport still handles
    // them itself.
    return QWidget::eventFilter(watched, event);
}

void VideoListPanel::refreshPulse()
{
    // Both conditions are needed, as a hidden viewport has no rows to show the opacity steps on.
    m_pulse->setWanted(m_list->viewport()->isVisible() && m_library.isProcessing());
}

void VideoListPanel::repaintRunningRows()
{
    // Runs at every step of the pulse, so it repaints only rows that are on screen and have a
    // running bar.
    for (const QModelIndex& index : m_list->rowsOnScreen()) {
        const VideoLibrary::ItemPointer item = m_filter->itemAt(index.row());
        if (item && StageBar::isRunning(StageBar::segments(item->stage())))
            m_list->update(index);
    }
}

void VideoListPanel::placePlayButtonLater()
{
    // One placement is enough for a burst of signals: while a call is queued, further requests are
    // dropped.
    if (m_isPlacingLater)
        return;
    m_isPlacingLater = true;
    // The queued call runs from the event loop, after the view and the other direct receivers have
    // dealt with the signal that asked for it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before place(), so that a signal raised during the placement can queue
            // another one instead of being dropped.
            m_isPlacingLater = false;
            m_playButton->place();
        },
        Qt::QueuedConnection);
}

void VideoListPanel::showContextMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    // Away from the rows the index is invalid and its row is -1, which passes through both models'
    // itemAt() and comes back as a null item.
    const VideoLibrary::ItemPointer item = m_filter->itemAt(index.row());
    if (!index.isValid() || !item)
        return;
    QMenu* menu = contextMenu(item);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A scroll area reports the position in its viewport's coordinates, so it is the viewport that
    // maps it to the screen.
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

QMenu* VideoListPanel::contextMenu(const VideoLibrary::ItemPointer& item)
{
    using Kind = VideoItemStage::Kind;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("itemContextMenu"));
    // The actions hold the item weakly: the menu may outlive its row.
    std::weak_ptr<VideoItem> weak = item;
    // Wraps an action so that it runs only while the item is alive and the library still has it.
    // The second test matters when something else keeps a removed item alive; the click then does
    // nothing.
    auto withItem = [this, weak](auto action) {
        return [this, weak, action] {
            if (const auto strong = weak.lock(); strong && m_library.item(strong->id()))
                action(strong);
        };
    };

    menu->addAction(item->isStarred() ? QStringLiteral("Unstar") : QStringLiteral("Star"), this,
                    withItem([this](const VideoLibrary::ItemPointer& it) { m_library.toggleStar(*it); }));
    if (const std::optional<QUrl> web = item->source().webURL()) {
        // The link is copied into its action, which therefore works without the item and needs no
        // withItem().
        const QUrl url = *web;
        menu->addAction(item->source().webLinkLabel(), this, [url] { QDesktopServices::openUrl(url); });
    }
    QAction* copySummary = menu->addAction(QStringLiteral("Copy Summary"), this,
                                           withItem([this](const VideoLibrary::ItemPointer& it) { copy(it, true); }));
    // Read once, as the menu is built; an open menu does not follow later changes of the item.
    copySummary->setEnabled(m_library.hasSummary(*item));
    QAction* copyTranscript = menu->addAction(
        QStringLiteral("Copy Transcript"), this, withItem([this](const VideoLibrary::ItemPointer& it) { copy(it, false); }));
    copyTranscript->setEnabled(m_library.hasTranscript(*item));

    // At most one action depends on the stage: retry after a failure, redo when ready, locate for
    // a missing file. Other stages add none.
    const Kind kind = item->stage().kind();
    if (kind == Kind::failed) {
        QAction* retry = menu->addAction(QStringLiteral("Retry"), this,
                                         withItem([this](const VideoLibrary::ItemPointer& it) { m_library.retry(it); }));
        retry->setEnabled(m_library.mayStart());
    } else if (kind == Kind::ready) {
        QAction* redo = menu->addAction(
            QStringLiteral("Redo Summary"), this,
            withItem([this](const VideoLibrary::ItemPointer& it) { m_library.resummarize(it); }));
        redo->setEnabled(m_library.mayStart() && m_library.hasTranscript(*item));
    } else if (kind == Kind::fileMissing) {
        menu->addAction(QStringLiteral("Locate…"), this, withItem([this](const VideoLibrary::ItemPointer& it) {
                            // The target goes first, so that it is in place when the request opens
                            // the picker and a file is chosen.
                            m_library.setLocateTargetID(it->id());
                            m_library.setLocateImporterPresented(true);
                        }));
    }
    menu->addSeparator();
    // The desktop's own trash icon, as its file manager shows it.
    const QIcon trash = QIcon::fromTheme(QStringLiteral("user-trash"), style()->standardIcon(QStyle::SP_TrashIcon));
    QAction* remove = menu->addAction(trash, QStringLiteral("Remove"), this,
                                      withItem([this](const VideoLibrary::ItemPointer& it) { this->remove(it); }));
    remove->setObjectName(QStringLiteral("destructive"));
    return menu;
}

void VideoListPanel::copy(const VideoLibrary::ItemPointer& item, bool summary)
{
    // Must come before the next line, which reads the texts from the item.
    m_library.loadArtifacts(*item);
    Pasteboard::setPlainString(summary ? item->summaryText() : item->transcriptText());
}

void VideoListPanel::remove(const VideoLibrary::ItemPointer& item)
{
    // Playback of this item ends before the item is deleted; another item goes on playing.
    if (m_player.currentItemID() == item->id())
        m_player.stop();
    m_library.deleteItem(item);
}

void VideoListPanel::presentLocatePicker()
{
    // The signal also comes when the request is withdrawn, which needs no picker, and a picker
    // that is already there is not opened twice.
    if (!m_library.isLocateImporterPresented() || m_locatePicker)
        return;
    // The callbacks hold the panel weakly, as they may be called after it is gone.
    QPointer<VideoListPanel> self(this);
    m_locatePicker = MediaFilePicker::open(
        this,
        [self](const QUrl& url) {
            if (!self || !self->m_library.locateTargetID())
                return;
            // The item may have been removed while the picker was open, so it is looked up by its
            // ID only now.
            if (const auto item = self->m_library.item(*self->m_library.locateTargetID()))
                self->m_library.relink(item, url);
        },
        [self] {
            if (!self)
                return;
            // Ends the request. Forgetting the picker lets the next request open a new one, and
            // the target is cleared here, not in the callback above, which needs it to find the
            // item.
            self->m_locatePicker = nullptr;
            self->m_library.setLocateTargetID(std::nullopt);
            self->m_library.setLocateImporterPresented(false);
        });
}
