#pragma once

#include "views/window/LibraryUnavailableView.h"
#include "views/onboarding/WelcomeView.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <optional>

class AudioPlayer;
class DetailView;
class DropVeil;
class LibraryMoveBanner;
class PopoverPresenter;
class QAction;
class QMimeData;
class QSplitter;
class QStackedWidget;
class QToolBar;
class SidebarView;
class VideoLibrary;
class VideoListPanel;

/// The main window. It shows the library-unavailable screen while the
/// library folder cannot be found, the onboarding screen while the library
/// is empty, and otherwise the three columns: sidebar, item list and detail
/// pane, with the toolbar's "Add Media" button and its popover. Around the
/// last two states it takes dropped files and links, shows the drop veil
/// while something is dragged over it, and opens the file picker for local
/// media when the library's flag asks for it.
class LibraryWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum class State { unavailable, onboarding, library };

    static constexpr QSize minimumWindowSize{820, 620};
    static constexpr QSize defaultWindowSize{920, 700};
    static constexpr int sidebarMinimumWidth = 200;
    static constexpr int sidebarIdealWidth = 220;
    static constexpr int sidebarMaximumWidth = 240;
    static constexpr int listMinimumWidth = 300;
    static constexpr int listIdealWidth = 340;
    static constexpr int listMaximumWidth = 420;
    static inline const QString addMediaToolTip =
        QStringLiteral("Add a YouTube video, a podcast episode, or open a local file (Ctrl+N)");
    static inline const QString busyToolTip = QStringLiteral("Wait for the current item to finish");

    LibraryWindow(VideoLibrary& library, AudioPlayer& player, QWidget* parent = nullptr);
    ~LibraryWindow() override;

    State state() const { return m_state; }
    /// Takes the first of the dropped URLs: a file goes to the library as a
    /// file, anything else as a link. False when refused.
    bool handleDrop(const QList<QUrl>& urls);
    /// The file picker's answer: adds the chosen file.
    void handleImport(const std::optional<QUrl>& file);

    bool isDropTargeted() const { return m_isDropTargeted; }
    DropVeil* dropVeil() const { return m_veil; }
    LibraryMoveBanner* moveBanner() const { return m_moveBanner; }
    QAction* addMediaAction() const { return m_addMedia; }
    QToolBar* toolBar() const { return m_toolBar; }
    PopoverPresenter* addMediaPresenter() const { return m_presenter; }
    QFileDialog* fileImporter() const { return m_importer; }
    LibraryUnavailableView* unavailableView() const { return m_unavailable; }
    WelcomeView* welcomeView() const { return m_welcome; }
    QSplitter* splitView() const { return m_split; }
    SidebarView* sidebar() const { return m_sidebar; }
    VideoListPanel* listPanel() const { return m_list; }
    DetailView* detailView() const { return m_detail; }

signals:
    /// The library-unavailable screen's "Quit".
    void quitRequested();
    /// A control of the window asks for the settings window.
    void settingsRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseState();
    void showState(State state);
    /// Adding waits while an item is processed or the library folder moves;
    /// during a move the whole library view does.
    void refreshBusyState();
    void setDropTargeted(bool targeted);
    void presentFileImporter();
    QWidget* makeLibraryView();
    /// Sizes the three columns for the window's width, unless the user has set the split.
    void placeColumns();
    static QList<QUrl> droppedURLs(const QMimeData* data);

    VideoLibrary& m_library;
    AudioPlayer& m_player;
    State m_state = State::library;
    bool m_hasState = false;
    bool m_isDropTargeted = false;
    QStackedWidget* m_stack;
    DropVeil* m_veil;
    LibraryMoveBanner* m_moveBanner;
    QToolBar* m_toolBar;
    QAction* m_addMedia;
    PopoverPresenter* m_presenter = nullptr;
    QPointer<QFileDialog> m_importer;
    QPointer<LibraryUnavailableView> m_unavailable;
    QPointer<WelcomeView> m_welcome;
    QWidget* m_libraryView = nullptr;
    QSplitter* m_split = nullptr;
    SidebarView* m_sidebar = nullptr;
    VideoListPanel* m_list = nullptr;
    DetailView* m_detail = nullptr;
    bool m_splitSetByUser = false;
};
