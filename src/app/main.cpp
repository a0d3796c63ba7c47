#include "app/SkimwellApp.h"
#include "library/settings/AppSettings.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/desktop/SingleInstance.h"
#include "services/download/YtDlpDownloader.h"
#include "services/download/YtDlpInstaller.h"
#include "services/localserver/LocalServerModelList.h"
#include "services/pipeline/ProcessingPipeline.h"
#include "services/transcription/TranscriptionService.h"

#include "BuildSettings.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>

int main(int argc, char* argv[])
{
    SkimwellApp::prepareProcess();
    QApplication application(argc, argv);
    SkimwellApp::setApplicationIdentity();
    // One instance per user: a later start hands over to the running one and
    // ends here, before it opens the library or cleans anything; so does a
    // start that cannot prove it is alone, saying why.
    SingleInstance instance(SingleInstance::serverPath(QString::fromLatin1(BuildSettings::applicationId)));
    switch (instance.claim()) {
    case SingleInstance::Claim::running:
        break;
    case SingleInstance::Claim::handedOver:
        return 0;
    case SingleInstance::Claim::failed:
        return SkimwellApp::refuseStart(SkimwellApp::unprovenAloneSentence(instance));
    }
    // Closing the main window passes through the quit guard instead.
    QApplication::setQuitOnLastWindowClosed(false);

    // Audio exported by a run that a quit cut short; nothing of this run exists yet.
    TranscriptionService::removeLeftoverAudio(QDir::tempPath(), QDateTime::currentDateTimeUtc());

    AppSettings settings(SettingsStore::shared());
    YtDlpInstaller installer(settings);
    YtDlpDownloader downloader(installer);
    LocalServerModelList localModels(settings);
    SkimwellApp app(settings, std::make_unique<ProcessingPipeline>(settings, downloader));
    app.attachSettingsWindow(installer, localModels);
    // At once: cancelled work is not awaited; the last saves are already written.
    QObject::connect(&app, &SkimwellApp::quitApproved, &application, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &SingleInstance::raiseRequested, &app, &SkimwellApp::raiseMainWindow);
    app.showMainWindow();
    return QApplication::exec();
}
