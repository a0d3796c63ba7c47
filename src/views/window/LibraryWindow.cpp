#include "views/window/LibraryWindow.h"

#include "library/VideoLibrary.h"
#include "views/adding/AddMediaPopover.h"
#include "views/player/AudioPlayer.h"
#include "views/detail/DetailView.h"
#include "views/detail/FeedbackButton.h"
#include "views/detail/SummaryTextSizeControl.h"
#include "views/adding/DropVeil.h"
#include "views/window/LibraryMoveBanner.h"
#include "views/window/LibraryUnavailableView.h"
#include "views/adding/MediaFilePicker.h"
#include "views/widgets/PopoverPresenter.h"
#include "views/sidebar/SidebarView.h"
#include "views/widgets/Symbol.h"
#include "views/widgets/WindowAccessibility.h"
#include "views/list/ItemListAccessibility.h"
#include "views/summary/SummaryLinksAccessibility.h"
#include "views/list/VideoListPanel.h"
#include "views/onboarding/WelcomeView.h"


#include <QDragEnterEvent>
#include <QMimeData>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

LibraryWindow::LibraryWindow(VideoLibrary& library, AudioPlayer& player, QWidget* parent)
    : QMainWindow(parent)
    , m_library(library)
    , m_player(player)
    , m_stack(new QStackedWidget(this))
    , m_veil(new DropVeil(m_stack))
    , m_moveBanner(new LibraryMoveBanner(library))
    , m_toolBar(new QToolBar(QStringLiteral("Toolbar"), this))
    , m_addMedia(new QAction(QStringLiteral("Add Media"), this))
{
    // Before anything asks for the interfaces of this window and its parts
    // (a reader's events ask as the widgets are made): the window lists its
    // popovers, the item list its row's button, the summary its links.
    WindowAccessibility::install();
    ItemListAccessibility::install();
    SummaryLinksAccessibility::install();
    setObjectName(QStringLiteral("libraryWindow"));
    setWindowTitle(QStringLiteral("Skimwell"));
    setMinimumSize(minimumWindowSize);
    resize(defaultWindowSize);
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_moveBanner);
    column->addWidget(m_stack, 1);
    setCentralWidget(central);
    setAcceptDrops(true);
    m_veil->hide();

    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->toggleViewAction()->setVisible(false);
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addMedia->setObjectName(QStringLiteral("addMediaAction"));
    m_addMedia->setIcon(Symbol::icon(QStringLiteral("plus"), 16, palette().color(QPalette::ButtonText)));
    m_toolBar->addAction(m_addMedia);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    connect(m_addMedia, &QAction::triggered, this, [this] { m_library.setAddPopoverPresented(true); });

    m_presenter = new PopoverPresenter(
        m_toolBar->widgetForAction(m_addMedia), [this] { return addMediaPopoverContent(m_library); }, this);
    m_presenter->bind(
        &library, &VideoLibrary::isAddPopoverPresentedChanged, [&library] { return library.isAddPopoverPresented(); },
        [&library] { library.setAddPopoverPresented(false); });

    connect(&m_library, &VideoLibrary::rootUnavailablePathChanged, this, &LibraryWindow::chooseState);
    // An empty list shows the welcome screen.
    connect(&m_library.itemList(), &LibraryItems::rowsInserted, this, &LibraryWindow::chooseState);
    connect(&m_library.itemList(), &LibraryItems::rowsRemoved, this, &LibraryWindow::chooseState);
    connect(&m_library.itemList(), &LibraryItems::listReset, this, &LibraryWindow::chooseState);
    connect(&m_library, &VideoLibrary::mayStartOrEditChanged, this, &LibraryWindow::refreshBusyState);
    connect(&m_library, &VideoLibrary::isProcessingChanged, this, &LibraryWindow::refreshBusyState);
    connect(&m_library, &VideoLibrary::migrationProgressChanged, this, &LibraryWindow::refreshBusyState);
    connect(&m_library, &VideoLibrary::isFileImporterPresentedChanged, this, &LibraryWindow::presentFileImporter);
    chooseState();
    refreshBusyState();
}

LibraryWindow::~LibraryWindow() = default;

void LibraryWindow::chooseState()
{
    State next = State::library;
    if (m_library.isRootUnavailable())
        next = State::unavailable;
    else if (m_library.items().isEmpty())
        next = State::onboarding;
    if (!m_hasState || next != m_state)
        showState(next);
}

void LibraryWindow::showState(State state)
{
    m_hasState = true;
    m_state = state;
    setDropTargeted(false);
    // The screens of the first two states are made afresh each time.
    if (m_unavailable && state != State::unavailable)
        m_unavailable->deleteLater();
    if (m_welcome && state != State::onboarding)
        m_welcome->deleteLater();

    switch (state) {
    case State::unavailable: {
        auto* view = new LibraryUnavailableView(m_library, m_library.rootUnavailablePath().value_or(QString()));
        connect(view, &LibraryUnavailableView::quitRequested, this, &LibraryWindow::quitRequested);
        m_unavailable = view;
        m_stack->addWidget(view);
        m_stack->setCurrentWidget(view);
        break;
    }
    case State::onboarding: {
        auto* view = new WelcomeView(m_library);
        connect(view, &WelcomeView::settingsRequested, this, &LibraryWindow::settingsRequested);
        m_welcome = view;
        m_stack->addWidget(view);
        m_stack->setCurrentWidget(view);
        break;
    }
    case State::library:
        if (!m_libraryView) {
            m_libraryView = makeLibraryView();
            m_stack->addWidget(m_libraryView);
        }
        m_stack->setCurrentWidget(m_libraryView);
        break;
    }
    // The toolbar's one item belongs to the library view.
    m_toolBar->setVisible(state == State::library);
    if (state != State::library)
        m_presenter->dismiss();
    if (state == State::unavailable && m_importer)
        m_importer->reject();
    m_veil->raise();
}

QWidget* LibraryWindow::makeLibraryView()
{
    m_split = new QSplitter(Qt::Horizontal);
    m_split->setObjectName(QStringLiteral("librarySplitView"));
    m_split->setChildrenCollapsible(false);
    m_sidebar = new SidebarView(m_library, m_player);
    connect(m_sidebar, &SidebarView::settingsRequested, this, &LibraryWindow::settingsRequested);
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_list = new VideoListPanel(m_library, m_player);
    m_list->setMinimumWidth(listMinimumWidth);
    m_list->setMaximumWidth(listMaximumWidth);
    m_detail = new DetailView(m_library, m_player);
    AppSettings& settings = m_library.settings();
    m_detail->setAccessories({[](QWidget* parent) { return new FeedbackButton(parent); },
                              [&settings](QWidget* parent) { return new SummaryTextSizeControl(settings, parent); }});
    connect(m_detail, &DetailView::settingsRequested, this, &LibraryWindow::settingsRequested);
    // A fixed minimum: what the detail pane shows never pushes the other
    // columns around, and at the window's minimum every column is whole.
    m_detail->setMinimumWidth(minimumWindowSize.width() - sidebarMinimumWidth - listMinimumWidth
                              - 2 * m_split->handleWidth());
    m_split->addWidget(m_sidebar);
    m_split->addWidget(m_list);
    m_split->addWidget(m_detail);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 0);
    m_split->setStretchFactor(2, 1);
    m_split->setSizes({sidebarIdealWidth, listIdealWidth,
                       qMax(m_detail->minimumWidth(), width() - sidebarIdealWidth - listIdealWidth)});
    // Only a drag of a handle says so; the window's own changes do not.
    connect(m_split, &QSplitter::splitterMoved, this, [this] { m_splitSetByUser = true; });
    connect(m_detail, &DetailView::contentChanged, this, &LibraryWindow::placeColumns);
    // The split is final only once the splitter has placed the detail column.
    m_detail->installEventFilter(this);
    return m_split;
}

bool LibraryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_detail && event->type() == QEvent::Resize)
        placeColumns();
    return QMainWindow::eventFilter(watched, event);
}

// The columns at their ideal widths, except that the detail column gets the
// width its toolbar needs to keep the star, from the list and then the
// sidebar down to their minimums. The ideal widths leave too little under a
// style with larger buttons (Adwaita's are 30 px, Fusion's 24), so the room
// is measured under the style in use, not assumed.
void LibraryWindow::placeColumns()
{
    if (!m_split || m_splitSetByUser)
        return;
    const QList<int> current = m_split->sizes();
    if (current.size() != 3)
        return;
    const int total = current[0] + current[1] + current[2];
    int sidebar = sidebarIdealWidth;
    int list = listIdealWidth;
    int missing = qMax(m_detail->minimumWidth(), m_detail->toolbarKeepingWidth()) - (total - sidebar - list);
    const int fromList = std::clamp(missing, 0, list - listMinimumWidth);
    list -= fromList;
    missing -= fromList;
    sidebar -= std::clamp(missing, 0, sidebar - sidebarMinimumWidth);
    const QList<int> sizes{sidebar, list, total - sidebar - list};
    if (sizes != current)
        m_split->setSizes(sizes);
}

void LibraryWindow::refreshBusyState()
{
    const bool busy = m_library.isProcessing();
    // Held still while the folder moves; the unavailable screen stays live.
    m_stack->setEnabled(!m_library.isRelocating());
    m_addMedia->setEnabled(m_library.mayStart());
    m_addMedia->setToolTip(busy ? busyToolTip : addMediaToolTip);
    if (QWidget* button = m_toolBar->widgetForAction(m_addMedia))
        button->setToolTip(m_addMedia->toolTip());
    m_veil->setBlocked(busy);
}

bool LibraryWindow::handleDrop(const QList<QUrl>& urls)
{
    if (!m_library.mayStart() || urls.isEmpty())
        return false;
    const QUrl& first = urls.first();
    if (first.isLocalFile()) {
        m_library.addFile(first);
        return true;
    }
    return m_library.addLink(first.toString(QUrl::FullyEncoded));
}

void LibraryWindow::handleImport(const std::optional<QUrl>& file)
{
    if (file)
        m_library.addFile(*file);
}

void LibraryWindow::presentFileImporter()
{
    if (!m_library.isFileImporterPresented() || m_importer || m_state == State::unavailable)
        return;
    QPointer<LibraryWindow> self(this);
    m_importer = MediaFilePicker::open(
        this, [self](const QUrl& url) {
            if (self)
                self->handleImport(url);
        },
        [self] {
            if (self)
                self->m_library.setFileImporterPresented(false);
        });
}

QList<QUrl> LibraryWindow::droppedURLs(const QMimeData* data)
{
    if (!data)
        return {};
    if (data->hasUrls())
        return data->urls();
    // Some sources offer a dragged link only as text.
    const QUrl link(data->text().trimmed(), QUrl::StrictMode);
    if (link.isValid() && (link.scheme() == QStringLiteral("http") || link.scheme() == QStringLiteral("https")))
        return {link};
    return {};
}

void LibraryWindow::setDropTargeted(bool targeted)
{
    m_isDropTargeted = targeted;
    m_veil->setGeometry(m_stack->rect());
    m_veil->setVisible(targeted);
    if (targeted)
        m_veil->raise();
}

void LibraryWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Nothing is taken while the folder may not be edited: it is unavailable,
    // or its move is shown across the window.
    if (!m_library.mayEdit() || droppedURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    setDropTargeted(true);
    // Taken, so that the moves and the leave still come and the veil can
    // say why; but while nothing may start no action is offered.
    event->accept();
    event->setDropAction(m_library.mayStart() ? event->proposedAction() : Qt::IgnoreAction);
}

void LibraryWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_isDropTargeted && m_library.mayStart()) {
        event->acceptProposedAction();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

void LibraryWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    QMainWindow::dragLeaveEvent(event);
}

void LibraryWindow::dropEvent(QDropEvent* event)
{
    setDropTargeted(false);
    if (!handleDrop(droppedURLs(event->mimeData()))) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void LibraryWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    m_veil->setGeometry(m_stack->rect());
}
