/*
 * Builds the library, the player and the windows, and brings quit requests together. The menus,
 * the main window and the termination signals lead to requestQuit(), which asks the guard, saves,
 * and announces quitApproved(). A session logout goes through commitData() instead, which asks the
 * same guard but leaves ending the process to the session. Both set m_isQuitting once the guard
 * agrees; from then on a close event is let through and requestQuit() does not ask again. The
 * windows are made on first use and destroyed before the library and the player they refer to.
 */
#include "app/SkimwellApp.h"

#include "app/AppMenuBar.h"
#include "app/QuitGuard.h"
#include "app/TerminationSignals.h"
#include "app/ToolTipDelayStyle.h"
#include "engines/whisper/BlasThreads.h"
#include "library/runs/PipelineRunner.h"
#include "library/settings/AppSettings.h"
#include "library/settings/Telemetry.h"
#include "library/VideoLibrary.h"
#include "platform/desktop/Logging.h"
#include "platform/desktop/MallocThresholds.h"
#include "platform/desktop/SecretStore.h"
#include "platform/desktop/SecretStore.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/net/SoftwareUpdater.h"
#include "views/player/AudioPlayer.h"
#include "views/settings/SettingsView.h"
#include "views/widgets/SecondaryWindow.h"
#include "views/window/LibraryWindow.h"

#include "BuildSettings.h"

#include <QApplication>
#include <QIcon>
#include <QCloseEvent>
#include <QMessageBox>
#include <QSessionManager>

SkimwellApp::SkimwellApp(AppSettings& settings, std::unique_ptr<PipelineRunner> runner,
                         std::unique_ptr<MediaBackend> media, QObject* parent)
    : QObject(parent)
    , m_guard(new QuitGuard(this))
    , m_library(std::make_unique<VideoLibrary>(settings, std::move(runner)))
    , m_player(std::make_unique<AudioPlayer>(std::move(media)))
    , m_signals(new TerminationSignals(this))
{
    // A style of this type already in place is kept; setStyle() takes ownership of a new one.
    if (!qobject_cast<ToolTipDelayStyle*>(QApplication::style()))
        QApplication::setStyle(new ToolTipDelayStyle);
    Telemetry::setup();
    Telemetry::capture(Telemetry::Event::appLaunched);

    connect(m_signals, &TerminationSignals::terminationRequested, this, [this] { requestQuit(); });
    connect(qApp, &QGuiApplication::commitDataRequest, this, &SkimwellApp::commitData);
    // Also covers an exit that did not pass through requestQuit(), such as the end of a session,
    // for which commitData() itself flushes no library saves.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_library->flushSaves(); });
}

void SkimwellApp::setApplicationIdentity()
{
    QApplication::setOrganizationName(QStringLiteral("Skimwell"));
    QApplication::setApplicationName(QStringLiteral("Skimwell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Skimwell"));
    const QString id = QString::fromLatin1(BuildSettings::applicationId);
    QGuiApplication::setDesktopFileName(id);
    // The icon theme's entry for the application id wins; the built-in SVG serves when the theme
    // has none.
    QApplication::setWindowIcon(
        QIcon::fromTheme(id, QIcon(QStringLiteral(":/icons/hicolor/scalable/apps/skimwell.svg"))));
}

void SkimwellApp::prepareProcess()
{
    MallocThresholds::applySteadyState();
    whisper::BlasThreads::keepProcessSingleThreaded();
}

QString SkimwellApp::unprovenAloneSentence(const SingleInstance& instance)
{
    switch (instance.failure()) {
    case SingleInstance::Failure::notAnswering:
        return QStringLiteral("Skimwell is already running but isn't answering, so this copy didn't open your library. "
                              "Quit the other copy, then start Skimwell again.");
    case SingleInstance::Failure::noRuntimeFolder:
        return QStringLiteral("Skimwell couldn't make sure no other copy is running (your private runtime folder "
                              "can't be used), so it didn't open your library.");
    // These values share the general sentence below, which carries failureDetail(). Without a
    // default label, a compiler can warn when a new Failure value is not handled here.
    case SingleInstance::Failure::none:
    case SingleInstance::Failure::cannotCheck:
        break;
    }
    return QStringLiteral("Skimwell couldn't make sure no other copy is running (%1), so it didn't open your library.")
        .arg(instance.failureDetail());
}

int SkimwellApp::refuseStart(const QString& sentence)
{
    qCCritical(lcLibraryLocation, "%s", qUtf8Printable(sentence));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Skimwell"), sentence, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("startRefusedAlert"));
    // exec() runs an event loop of its own, so the box works although the application's loop has
    // not started.
    box.exec();
    return 1;
}

SkimwellApp::~SkimwellApp()
{
    // The windows' views hold the library and the player; they go first.
    m_settingsWindow.reset();
    // The settings window stores a typed key as it goes; a keyring prompt
    // nobody answers does not hold the quit for longer.
    SecretStore::finishPending(std::chrono::seconds(5));
    m_window.reset();
    m_player.reset();
    // The guard is a child of this object and is deleted later, by the QObject destructor; its
    // weak pointer to the library has cleared by then.
    m_library.reset();
}

LibraryWindow& SkimwellApp::mainWindow()
{
    // Making and wiring happen on the first call only, so a later call adds no second menu bar or
    // connection.
    if (!m_window) {
        m_window = std::make_unique<LibraryWindow>(*m_library, *m_player);
        // The updater is made with the first menu bar and kept for the process.
        m_menus = new AppMenuBar(*m_window, *m_library, SoftwareUpdater::shared(), this);
        connect(m_menus, &AppMenuBar::quitRequested, this, [this] { requestQuit(); });
        connect(m_menus, &AppMenuBar::settingsRequested, this, &SkimwellApp::showSettings);
        connect(m_window.get(), &LibraryWindow::quitRequested, this, [this] { requestQuit(); });
        connect(m_window.get(), &LibraryWindow::settingsRequested, this, &SkimwellApp::showSettings);
        m_window->installEventFilter(this);
        // Back at the size and place the user left it (a window system may
        // decide the place itself).
        const QByteArray geometry = m_library->settings().mainWindowGeometry();
        // With nothing stored, the window keeps its default size and place.
        if (!geometry.isEmpty())
            m_window->restoreGeometry(geometry);
    }
    return *m_window;
}

void SkimwellApp::rememberWindowGeometry()
{
    // A quit before the window was made leaves the stored geometry as it was.
    if (m_window)
        m_library->settings().setMainWindowGeometry(m_window->saveGeometry());
}

void SkimwellApp::showMainWindow()
{
    mainWindow().show();
}

void SkimwellApp::raiseMainWindow()
{
    LibraryWindow& window = mainWindow();
    // Clears the minimised bit alone, so a window that was maximised before it was minimised comes
    // back maximised: state 3 (minimised 1 + maximised 2) becomes 2.
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

bool SkimwellApp::requestQuit()
{
    // Once a quit is approved, a repeated request answers true without asking, saving or
    // announcing again.
    if (m_isQuitting)
        return true;
    // The alert may keep this call waiting while events go on. A second request made meanwhile is
    // refused by the guard and returns here with nothing changed.
    if (!m_guard->shouldTerminate())
        return false;
    m_isQuitting = true;
    // "Quit Anyway" drops the work in progress, never the library's last state.
    m_library->flushSaves();
    rememberWindowGeometry();
    // Follows rememberWindowGeometry() so that the geometry just set is part of what is written.
    m_library->settings().writeNow();
    emit quitApproved();
    return true;
}

void SkimwellApp::showSettings()
{
    emit settingsRequested();
}

void SkimwellApp::attachSettingsWindow(YtDlpInstaller& installer, LocalServerModelList& localModels)
{
    // The two references are used when the window is first opened, long after this call may have
    // returned, so their objects must still exist then. A second call would add a second handler
    // and present the window twice per request.
    connect(this, &SkimwellApp::settingsRequested, this, [this, &installer, &localModels] {
        if (!m_settingsWindow) {
            m_settingsWindow = std::make_unique<SettingsView>(*m_library, installer, localModels);
            // It opens over the main window, as a desktop places an application's secondary windows.
            if (m_window)
                SecondaryWindow::setOwner(*m_settingsWindow, *m_window);
        }
        m_settingsWindow->present();
    });
}

bool SkimwellApp::eventFilter(QObject* watched, QEvent* event)
{
    // reset() clears m_window before it destroys the window, so events sent during the destruction
    // skip this branch and take the ordinary path.
    if (m_window && watched == m_window.get()) {
        if (event->type() == QEvent::Show) {
            // The library is guarded from the moment the window is on screen.
            m_guard->setLibrary(m_library.get());
        } else if (event->type() == QEvent::Close && !m_isQuitting) {
            // Closing the main window quits, through the guard.
            event->ignore();
            requestQuit();
            // Answering true keeps the close event from the window, which stays open whatever the
            // guard said; an approved quit ends the application through quitApproved().
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SkimwellApp::commitData(QSessionManager& manager)
{
    // The guard's alert needs leave to interact with the user. Without it the logout goes on
    // unasked and m_isQuitting keeps its value.
    if (!manager.allowsInteraction())
        return;
    if (m_guard->shouldTerminate()) {
        // The session ends the application next; it is not asked again.
        m_isQuitting = true;
        rememberWindowGeometry();
        // release() hands the turn to interact back to the session manager, so the logout can go
        // on; cancel() below calls the logout off.
        manager.release();
    } else {
        manager.cancel();
    }
}
