#include "app/AppMenuBar.h"

#include "library/VideoLibrary.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

AppMenuBar::AppMenuBar(QMainWindow& window, VideoLibrary& library, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_file(window.menuBar()->addMenu(QStringLiteral("&File")))
{
    m_file->setObjectName(QStringLiteral("fileMenu"));
    m_addMedia = m_file->addAction(QStringLiteral("Add Media…"), this, [this] { m_library.setAddPopoverPresented(true); });
    m_addMedia->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    m_openFile = m_file->addAction(QStringLiteral("Open File…"), this, [this] { m_library.setFileImporterPresented(true); });
    m_openFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_file->addSeparator();
    m_quit = m_file->addAction(QStringLiteral("Quit"), this, &AppMenuBar::quitRequested);
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    for (QAction* action : {m_addMedia, m_openFile, m_quit})
        action->setShortcutContext(Qt::ApplicationShortcut);

    connect(&m_library, &VideoLibrary::isProcessingChanged, this, &AppMenuBar::refresh);
    connect(&m_library, &VideoLibrary::rootUnavailablePathChanged, this, &AppMenuBar::refresh);
    refresh();
}

void AppMenuBar::refresh()
{
    const bool canAdd = !m_library.isProcessing() && !m_library.isRootUnavailable();
    m_addMedia->setEnabled(canAdd);
    m_openFile->setEnabled(canAdd);
}
