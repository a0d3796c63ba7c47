#pragma once

#include "library/runs/PipelineRunner.h"
#include "views/player/MediaBackend.h"

#include <QObject>

#include <memory>

class AppMenuBar;
class AppSettings;
class AudioPlayer;
class LibraryWindow;
class LocalServerModelList;
class QSessionManager;
class QuitGuard;
class SettingsView;
class SingleInstance;
class TerminationSignals;
class VideoLibrary;
class YtDlpInstaller;

/// The running application: the one library and the one audio player, the
/// main window with its menus, and the quit guard that every way of quitting
/// passes. Made once, in main(), after the QApplication and the settings,
/// which it hands to the library and, through it, to the windows.
///
///   SingleInstance instance(SingleInstance::serverPath(applicationId));
///   switch (instance.claim()) { // before the library or anything else is touched
///   case SingleInstance::Claim::running: break;
///   case SingleInstance::Claim::handedOver: return 0;
///   case SingleInstance::Claim::failed: return SkimwellApp::refuseStart(SkimwellApp::unprovenAloneSentence(instance));
///   }
///   AppSettings settings(SettingsStore::shared());
///   YtDlpInstaller installer(settings);
///   YtDlpDownloader downloader(installer);
///   SkimwellApp app(settings, std::make_unique<ProcessingPipeline>(settings, downloader));
///   LocalServerModelList localModels(settings);
///   app.attachSettingsWindow(installer, localModels);
///   QObject::connect(&app, &SkimwellApp::quitApproved, [] { QCoreApplication::exit(0); });
///   QObject::connect(&instance, &SingleInstance::raiseRequested, &app, &SkimwellApp::raiseMainWindow);
///   app.showMainWindow();
///   return QApplication::exec();
class SkimwellApp : public QObject
{
    Q_OBJECT
public:
    /// Start-up in order: the quit guard, the library around `runner`, the
    /// player (over `media`, or Qt Multimedia), the tool-tip delay, the
    /// analytics client and the launch event.
    SkimwellApp(AppSettings& settings, std::unique_ptr<PipelineRunner> runner,
                std::unique_ptr<MediaBackend> media = nullptr, QObject* parent = nullptr);
    ~SkimwellApp() override;

    /// The names the desktop and the settings store know the program by, the
    /// desktop entry it belongs to (the application id) and its window icon.
    static void setApplicationIdentity();
    /// What the whole process is set to before anything else runs: the
    /// allocator's thresholds and OpenBLAS on one thread. First thing in main().
    static void prepareProcess();

    /// Why a start that could not prove it is the only instance opens nothing.
    static QString unprovenAloneSentence(const SingleInstance& instance);
    /// Ends a start before any window or the library exists: logs the sentence
    /// and shows it in a message box until the user closes it. Answers the
    /// process's exit code.
    static int refuseStart(const QString& sentence);

    VideoLibrary& library() const { return *m_library; }
    AudioPlayer& audioPlayer() const { return *m_player; }
    QuitGuard& quitGuard() const { return *m_guard; }
    /// The main window, made on first use at the size and place stored when
    /// the application last quit; shown by showMainWindow().
    LibraryWindow& mainWindow();
    AppMenuBar* menus() const { return m_menus; }
    void showMainWindow();
    /// A later start of the application came here instead: the main window
    /// comes forward, shown, not minimised and active.
    void raiseMainWindow();

    /// Every quit request: asks the guard, writes the saves still pending, then
    /// announces quitApproved().
    /// Answers whether the application is quitting.
    bool requestQuit();

    /// Every way to the settings window ("Settings…", "Open Settings…", …)
    /// comes here; announces settingsRequested().
    void showSettings();

    /// From now on settingsRequested() opens the settings window, made on
    /// first use and kept, whose transcription pane shows `installer` and
    /// whose summarization pane `localModels`; both outlive the application.
    void attachSettingsWindow(YtDlpInstaller& installer, LocalServerModelList& localModels);
    /// The settings window once it has been opened.
    SettingsView* settingsWindow() const { return m_settingsWindow.get(); }

signals:
    /// The settings window is asked for; the settings window connects here.
    void settingsRequested();

    /// The guard let a quit request through; main() ends the event loop at
    /// once, without waiting for cancelled work.
    void quitApproved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commitData(QSessionManager& manager);
    /// Stores the main window's size and place for the next start.
    void rememberWindowGeometry();

    QuitGuard* m_guard;
    std::unique_ptr<VideoLibrary> m_library;
    std::unique_ptr<AudioPlayer> m_player;
    TerminationSignals* m_signals;
    std::unique_ptr<LibraryWindow> m_window;
    std::unique_ptr<SettingsView> m_settingsWindow;
    AppMenuBar* m_menus = nullptr;
    bool m_isQuitting = false;
};
