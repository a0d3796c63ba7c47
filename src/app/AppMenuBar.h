#pragma once

#include "app/AboutBox.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QAction;
class QMainWindow;
class QMenu;
class SoftwareUpdater;
class UpdateWindows;
class VideoItem;
class VideoLibrary;

/// The main window's menus. File: "Add Media…", "Open File…", "Settings…",
/// "Quit"; View: the summary text size; Media: the selected item's web page and
/// its two copy commands; Help: "Check for Updates…" and "About Skimwell".
/// The commands only raise the library's presentation flags, call its
/// operations or write the text-size setting; the window opens what the flags
/// ask for. Every title and enabled state follows the library's signals and
/// the setting at once.
class AppMenuBar : public QObject
{
    Q_OBJECT
public:
    enum class SelectedText { summary, transcript };

    AppMenuBar(QMainWindow& window, VideoLibrary& library, SoftwareUpdater& updater, QObject* parent = nullptr);

    QMenu* fileMenu() const { return m_file; }
    QMenu* viewMenu() const { return m_view; }
    QMenu* mediaMenu() const { return m_media; }
    QMenu* helpMenu() const { return m_help; }
    QAction* addMediaAction() const { return m_addMedia; }
    QAction* openFileAction() const { return m_openFile; }
    QAction* settingsAction() const { return m_settings; }
    QAction* quitAction() const { return m_quit; }
    QAction* biggerTextAction() const { return m_bigger; }
    QAction* smallerTextAction() const { return m_smaller; }
    QAction* actualSizeAction() const { return m_actualSize; }
    QAction* openSourceAction() const { return m_openSource; }
    QAction* copySummaryAction() const { return m_copySummary; }
    QAction* copyTranscriptAction() const { return m_copyTranscript; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction* aboutAction() const { return m_about; }
    /// The About window once it has been asked for.
    AboutBox* aboutBox() const { return m_aboutBox; }
    UpdateWindows* updateWindows() const { return m_updateWindows; }

    void stepTextScale(int steps);
    void resetTextScale();
    void openSelectedItemSource();
    void copySelectedItemText(SelectedText which);
    /// Puts the text on the clipboard, replacing what was there; nothing for
    /// an absent or empty text.
    static void copyToPasteboard(const std::optional<QString>& text);

signals:
    void quitRequested();
    void settingsRequested();

private:
    void buildFileMenu();
    void buildViewMenu();
    void buildMediaMenu();
    void buildHelpMenu();
    void showAbout();
    void refreshFileCommands();
    void refreshTextSizeCommands();
    void followSelectedItem();
    void refreshMediaCommands();

    // The one place that reads and writes the summary text size.
    double textScale() const;
    void setTextScale(double scale);

    QMainWindow& m_window;
    VideoLibrary& m_library;
    SoftwareUpdater& m_updater;
    QMenu* m_file = nullptr;
    QMenu* m_view = nullptr;
    QMenu* m_media = nullptr;
    QMenu* m_help = nullptr;
    QAction* m_addMedia = nullptr;
    QAction* m_openFile = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_bigger = nullptr;
    QAction* m_smaller = nullptr;
    QAction* m_actualSize = nullptr;
    QAction* m_openSource = nullptr;
    QAction* m_copySummary = nullptr;
    QAction* m_copyTranscript = nullptr;
    QAction* m_checkForUpdates = nullptr;
    QAction* m_about = nullptr;
    QPointer<AboutBox> m_aboutBox;
    UpdateWindows* m_updateWindows = nullptr;
    QPointer<VideoItem> m_followedItem; // the selected item whose changes refresh the media commands
    QList<QMetaObject::Connection> m_followedItemConnections;
};
