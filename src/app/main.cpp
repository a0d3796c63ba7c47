#include "app/SkimwellApp.h"
#include "library/AppSettings.h"
#include "platform/SettingsStore.h"
#include "services/ProcessingPipeline.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Skimwell"));
    QApplication::setApplicationName(QStringLiteral("Skimwell"));
    QApplication::setApplicationDisplayName(QStringLiteral("Skimwell"));
    // Closing the main window passes through the quit guard instead.
    QApplication::setQuitOnLastWindowClosed(false);

    AppSettings settings(SettingsStore::shared());
    SkimwellApp app(settings, std::make_unique<ProcessingPipeline>(settings));
    // At once: cancelled work is not awaited; the last saves are already written.
    QObject::connect(&app, &SkimwellApp::quitApproved, &application, [] { QCoreApplication::exit(0); });
    app.showMainWindow();
    return QApplication::exec();
}
