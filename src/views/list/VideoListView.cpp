/*
 * Keeps a list of row widgets in step with the library: its rows, its selection, the row heights
 * and what shows when the list is empty. Selection runs both ways, and m_applyingSelection marks
 * changes that come from the library so that they are not written back to it. The delegate asks
 * rowContentHeight for each height, which is taken from a cache per item, then from the row's
 * widget, then from a hidden measuring row whose results are shared by shape. Menu actions go to
 * the library, which brings up the locate picker through its own signal.
 */
#include "views/list/VideoListView.h"

#include "views/player/AudioPlayer.h"
#include "views/widgets/EmptyStateView.h"
#include "views/adding/MediaFilePicker.h"
#include "platform/Pasteboard.h"
#include "views/list/VideoListModel.h"
#include "views/list/RowWidgetList.h"
#include "views/list/VideoRowView.h"

#include <QDesktopServices>
#include <QEvent>
#include <QListView>
#include <QMenu>
#include <QStyle>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

/// Paints the selection behind a row and takes the row's height: its widget's,
/// or for a row without one what the list measures.
class RowDelegate : public QStyledItemDelegate
{
public:
    using ContentHeight = std::function<int(const QModelIndex&, int width)>;

    RowDelegate(QListView* list, ContentHeight contentHeight)
        : QStyledItemDelegate(list)
        , m_list(list)
        , m_contentHeight(std::move(contentHeight))
    {
    }

    // Draws just the panel behind the row; text and icon are emptied because the row's widget
    // shows the content.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        QStyle* style = m_list->style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, m_list);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // Side margins come off the width before measuring, top and bottom margins go onto the
        // result: a viewport 316 wide measures content at 300, and a content height of 60 gives a
        // row of 64.
        const int width = m_list->viewport()->width() - 2 * horizontalMargin;
        return {width, m_contentHeight(index, width) + 2 * verticalMargin};
    }

    // The view answers sizeHintChanged with a new layout that asks sizeHint again, so the new
    // height has to be stored before this is called.
    void rowHeightChanged(const QModelIndex& index) { emit sizeHintChanged(index); }

    static constexpr int horizontalMargin = 8;
    static constexpr int verticalMargin = 2;

private:
    QListView* m_list;
    ContentHeight m_contentHeight;
};

} // namespace

// Members are built in the header's order, which has to keep m_list ahead of the two children of
// its viewport, and m_placeholderItem ahead of the measuring row that takes it.
VideoListView::VideoListView(VideoLibrary& library, AudioPlayer& player, QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_player(player)
    , m_model(new VideoListModel(library, this))
    , m_list(new RowWidgetList(this))
    , m_empty(new EmptyStateView(m_list->viewport()))
    , m_placeholderItem(std::make_shared<VideoItem>(VideoItem::Source::localFile(QUrl()), QString()))
    , m_measuringRow(new VideoRowView(m_placeholderItem, player, m_list->viewport()))
{
    m_list->setObjectName(QStringLiteral("itemList"));
    // A row that leaves the filter takes the list's selection with it (the
    // view moves it to a neighbour), but the item stays the library's
    // selection. Connected before the view's own handlers, so they run inside.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_applyingSelection = true; });
    // The flag drops before the call, which raises and lowers it itself. The list then shows the
    // library's item again, or no selection when that item has left the filter.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_applyingSelection = false;
        showSelectionFromLibrary();
    });
    // Set before the model: changing the scroll mode lays out every row at once.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(false);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new RowDelegate(m_list, [this](const QModelIndex& index, int width) {
        return rowContentHeight(index, width);
    }));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    connect(m_model, &QAbstractItemModel::dataChanged, this, &VideoListView::remeasureRows);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &VideoListView::refreshEmptyState);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &VideoListView::refreshEmptyState);
    connect(m_model, &QAbstractItemModel::modelReset, this, &VideoListView::refreshEmptyState);
    connect(&m_library, &VideoLibrary::filterChanged, this, &VideoListView::refreshEmptyState);
    connect(&m_library, &VideoLibrary::selectedItemIDChanged, this, &VideoListView::showSelectionFromLibrary);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &VideoListView::showSelectionFromLibrary);
    connect(m_model, &QAbstractItemModel::modelReset, this, &VideoListView::showSelectionFromLibrary);
    // The selection model comes with setModel, so both connections have to follow that call.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VideoListView::selectionChangedInList);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VideoListView::markSelectedRows);
    connect(m_list, &QWidget::customContextMenuRequested, this, &VideoListView::showContextMenu);
    connect(&m_library, &VideoLibrary::isLocateImporterPresentedChanged, this, &VideoListView::presentLocatePicker);

    m_measuringRow->hide();
    m_measuringRow->setContentsMargins(RowDelegate::horizontalMargin, RowDelegate::verticalMargin,
                                       RowDelegate::horizontalMargin, RowDelegate::verticalMargin);
    m_list->setMinimumRowHeight(m_measuringRow->minimumSizeHint().height() + 2 * RowDelegate::verticalMargin);
    m_list->setRowFactory([this](const QModelIndex& index) { return makeRowView(index); });
    // Signals report later changes only, so the library's present filter, selection and picker
    // request are applied once by hand.
    refreshEmptyState();
    showSelectionFromLibrary();
    if (m_library.isLocateImporterPresented())
        presentLocatePicker();
}

VideoListView::EmptyText VideoListView::emptyText(LibraryFilter filter)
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
        break;
    }
    return {QStringLiteral("Nothing in Progress"), QStringLiteral("checkmark.circle"),
            QStringLiteral("Everything in your library is finished.")};
}

VideoRowView* VideoListView::rowView(int row) const
{
    return qobject_cast<VideoRowView*>(m_list->indexWidget(m_model->index(row)));
}

QFileDialog* VideoListView::locatePicker() const
{
    return m_locatePicker;
}

// The list's row factory. The lambda may hold the bare view pointer because the view is also the
// sender: the connection ends when the view does.
VideoRowView* VideoListView::makeRowView(const QModelIndex& index)
{
    auto* view = new VideoRowView(m_model->itemAt(index.row()), m_player);
    connect(view, &VideoRowView::heightChanged, this, [this, view] { rowViewMayHaveChangedHeight(*view); });
    view->setContentsMargins(RowDelegate::horizontalMargin, RowDelegate::verticalMargin,
                             RowDelegate::horizontalMargin, RowDelegate::verticalMargin);
    // markSelectedRows runs on selection changes, so a widget made after one has to learn its
    // state here.
    view->setSelected(m_list->selectionModel()->isRowSelected(index.row()));
    return view;
}

// Answers from the item's stored height if the width matches, else measures and overwrites the
// entry: a height stored at 300 is not used at 280. The estimate for a hidden list is returned
// without being stored, so it cannot pass for a measured height later.
int VideoListView::rowContentHeight(const QModelIndex& index, int width)
{
    // Before the list is first shown its width means nothing: lay out cheaply.
    if (!m_list->isVisible())
        return m_measuringRow->minimumSizeHint().height();
    const VideoLibrary::ItemPointer item = m_model->itemAt(index.row());
    if (!item)
        return 0;
    const auto known = m_measuredHeights.constFind(item->id());
    if (known != m_measuredHeights.cend() && known->width == width)
        return known->height;
    const auto* row = qobject_cast<const VideoRowView*>(m_list->indexWidget(index));
    const int height = row ? row->heightAt(width) : measuredHeight(item, width);
    m_measuredHeights.insert(item->id(), {width, height});
    return height;
}

// Finds the row by item id, since rows may have moved after the widget was made. An invalid index
// ends in refreshHeight without effect.
void VideoListView::rowViewMayHaveChangedHeight(const VideoRowView& view)
{
    refreshHeight(m_model->indexOf(view.item()->id()));
}

// Corrects only heights that were asked for before; an item without an entry is left to
// rowContentHeight. An invalid index has row -1, and itemAt sees it before the validity test, so
// itemAt has to accept a row outside the list.
void VideoListView::refreshHeight(const QModelIndex& index)
{
    const VideoLibrary::ItemPointer item = m_model->itemAt(index.row());
    const auto known = item ? m_measuredHeights.find(item->id()) : m_measuredHeights.end();
    if (!index.isValid() || known == m_measuredHeights.end())
        return;
    const auto* row = qobject_cast<const VideoRowView*>(m_list->indexWidget(index));
    // Measured at the stored width, so only changed content makes a difference: an entry of 60 at
    // 300 whose title gains a line of 18 becomes 78. measuredHeight fills the other cache, which
    // leaves the iterator valid.
    const int height = row ? row->heightAt(known->width) : measuredHeight(item, known->width);
    if (height != known->height) {
        // Stored before the signal, because the layout that follows reads this entry. An unchanged
        // height skips the signal and the layout with it.
        known->height = height;
        static_cast<RowDelegate*>(m_list->itemDelegate())->rowHeightChanged(index);
    }
}

// Items of one shape share a result, so ten of them cost one heightAt. The width is not part of
// the key, so shapes must differ wherever the width changes the height. shapeShowing also puts the
// item into the measuring row, so it has to run before heightAt.
int VideoListView::measuredHeight(const VideoLibrary::ItemPointer& item, int width)
{
    // Laying a row out is slow next to finding its shape; a long list has few shapes.
    const VideoRowView::Shape shape = m_measuringRow->shapeShowing(*item, width);
    auto known = m_shapeHeights.constFind(shape);
    if (known == m_shapeHeights.cend())
        known = m_shapeHeights.insert(shape, m_measuringRow->heightAt(width)); // it shows the item already
    return *known;
}

void VideoListView::remeasureRows(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex index = m_model->index(row);
        // A row with a widget follows its item itself, once the widget has refreshed.
        if (!m_list->indexWidget(index))
            refreshHeight(index);
    }
}

// Carries the library's selection into the list, with the flag up so that selectionChangedInList
// ignores the change. An item the filter leaves out clears the list's selection but stays selected
// in the library.
void VideoListView::showSelectionFromLibrary()
{
    const QModelIndex index = m_library.selectedItemID() ? m_model->indexOf(*m_library.selectedItemID()) : QModelIndex();
    m_applyingSelection = true;
    if (index.isValid()) {
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    } else {
        m_list->selectionModel()->clearSelection();
    }
    m_applyingSelection = false;
}

// Carries the user's selection to the library. Single selection makes the first index the whole
// answer, and an empty selection becomes no id.
void VideoListView::selectionChangedInList()
{
    if (m_applyingSelection)
        return;
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        m_library.setSelectedItemID(std::nullopt);
    else
        m_library.setSelectedItemID(selected.first().data(VideoListModel::IdRole).toUuid());
}

// Not held back by m_applyingSelection, since rows show the selection wherever it came from. Rows
// without a widget get their state in makeRowView.
void VideoListView::markSelectedRows()
{
    for (const auto& [index, widget] : m_list->rowWidgets()) {
        if (auto* view = qobject_cast<VideoRowView*>(widget))
            view->setSelected(m_list->selectionModel()->isRowSelected(index.row()));
    }
}

// The text is set again even if the list was already empty, because a filter change can swap one
// empty list for another. No layout manages the view inside the viewport, so its geometry is set
// by hand.
void VideoListView::refreshEmptyState()
{
    const bool empty = m_model->rowCount() == 0;
    if (empty) {
        const EmptyText text = emptyText(m_library.filter());
        m_empty->setContent(text.symbol, text.title, text.description);
        m_empty->setGeometry(m_list->viewport()->rect());
    }
    m_empty->setVisible(empty);
}

// Stored heights are tied to a width, so the layout started here measures rows afresh at the new
// one. The event is passed on for the viewport to handle.
bool VideoListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize) {
        m_empty->setGeometry(m_list->viewport()->rect());
        // Rows wrap their titles to the new width.
        m_list->doItemsLayout();
    }
    return QWidget::eventFilter(watched, event);
}

void VideoListView::showContextMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    const VideoLibrary::ItemPointer item = m_model->itemAt(index.row());
    if (!index.isValid() || !item)
        return;
    QMenu* menu = contextMenu(item);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

QMenu* VideoListView::contextMenu(const VideoLibrary::ItemPointer& item)
{
    using Kind = VideoItemStage::Kind;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("itemContextMenu"));
    // The actions hold the item weakly: the menu may outlive its row.
    std::weak_ptr<VideoItem> weak = item;
    // Wraps an action so that it first locks the weak pointer and looks the id up in the library.
    // An item removed while the menu was open makes the entry do nothing, even if something still
    // keeps the item alive.
    auto withItem = [this, weak](auto action) {
        return [this, weak, action] {
            if (const auto strong = weak.lock(); strong && m_library.item(strong->id()))
                action(strong);
        };
    };

    menu->addAction(item->isStarred() ? QStringLiteral("Unstar") : QStringLiteral("Star"), this,
                    withItem([this](const VideoLibrary::ItemPointer& it) { m_library.toggleStar(*it); }));
    if (const std::optional<QUrl> web = item->source().webURL()) {
        const QUrl url = *web;
        menu->addAction(item->source().webLinkLabel(), this, [url] { QDesktopServices::openUrl(url); });
    }
    QAction* copySummary = menu->addAction(QStringLiteral("Copy Summary"), this,
                                           withItem([this](const VideoLibrary::ItemPointer& it) { copy(it, true); }));
    // Asks the library rather than the item's text, because copy loads the text when the entry is
    // chosen.
    copySummary->setEnabled(m_library.hasSummary(*item));
    QAction* copyTranscript = menu->addAction(
        QStringLiteral("Copy Transcript"), this, withItem([this](const VideoLibrary::ItemPointer& it) { copy(it, false); }));
    copyTranscript->setEnabled(m_library.hasTranscript(*item));

    // The stage adds at most one of Retry, Redo Summary and Locate. The first two are disabled
    // while the library is processing.
    const Kind kind = item->stage().kind();
    if (kind == Kind::failed) {
        QAction* retry = menu->addAction(QStringLiteral("Retry"), this,
                                         withItem([this](const VideoLibrary::ItemPointer& it) { m_library.retry(it); }));
        retry->setEnabled(!m_library.isProcessing());
    } else if (kind == Kind::ready) {
        QAction* redo = menu->addAction(
            QStringLiteral("Redo Summary"), this,
            withItem([this](const VideoLibrary::ItemPointer& it) { m_library.resummarize(it); }));
        redo->setEnabled(!m_library.isProcessing() && m_library.hasTranscript(*item));
    } else if (kind == Kind::fileMissing) {
        menu->addAction(QStringLiteral("Locate…"), this, withItem([this](const VideoLibrary::ItemPointer& it) {
                            // The target goes first: presenting leads to presentLocatePicker
                            // through the library's signal, and its callback relinks nothing
                            // without a target.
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

void VideoListView::copy(const VideoLibrary::ItemPointer& item, bool summary)
{
    m_library.loadArtifacts(*item);
    Pasteboard::setPlainString(summary ? item->summaryText() : item->transcriptText());
}

// Stops playback before the item is deleted, but only if the player holds this item.
void VideoListView::remove(const VideoLibrary::ItemPointer& item)
{
    if (m_player.currentItemID() == item->id())
        m_player.stop();
    m_library.deleteItem(item);
}

// Also runs when the library's flag turns false; the guard lets it continue only if a picker is
// wanted and none is open.
void VideoListView::presentLocatePicker()
{
    if (!m_library.isLocateImporterPresented() || m_locatePicker)
        return;
    // The callbacks may run after this view is gone, so they test a guarded pointer.
    QPointer<VideoListView> self(this);
    m_locatePicker = MediaFilePicker::open(
        this,
        [self](const QUrl& url) {
            if (!self || !self->m_library.locateTargetID())
                return;
            if (const auto item = self->m_library.item(*self->m_library.locateTargetID()))
                self->m_library.relink(item, url);
        },
        [self] {
            if (!self)
                return;
            // The pointer is cleared before the flag, whose signal leads back into
            // presentLocatePicker. The target is dropped here, so a chosen file has to be handled
            // before this callback runs.
            self->m_locatePicker = nullptr;
            self->m_library.setLocateTargetID(std::nullopt);
            self->m_library.setLocateImporterPresented(false);
        });
}
