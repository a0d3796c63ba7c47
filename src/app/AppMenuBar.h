#pragma once

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;
class VideoLibrary;

/// The main window's menus: the File menu with "Add Media…", "Open File…"
/// and "Quit". The add commands only raise the library's presentation flags;
/// the window opens the popover or the file picker.
class AppMenuBar : public QObject
{
    Q_OBJECT
public:
    AppMenuBar(QMainWindow& window, VideoLibrary& library, QObject* parent = nullptr);

    QMenu* fileMenu() const { return m_file; }
    QAction* addMediaAction() const { return m_addMedia; }
    QAction* openFileAction() const { return m_openFile; }
    QAction* quitAction() const { return m_quit; }

signals:
    void quitRequested();

private:
    void refresh();

    VideoLibrary& m_library;
    QMenu* m_file;
    QAction* m_addMedia;
    QAction* m_openFile;
    QAction* m_quit;
};
