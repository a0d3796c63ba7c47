#include "app/SkimwellApp.h"
#include "services/ProcessingPipeline.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    SkimwellApp::setApplicationIdentity();
    // Closing the main window passes through the quit guard instead.
    QApplication::setQuitOnLastWindowClosed(false);

    SkimwellApp app(std::make_unique<ProcessingPipeline>());
    // At once: cancelled work is not awaited and nothing more is saved.
    QObject::connect(&app, &SkimwellApp::quitApproved, &application, [] { QCoreApplication::exit(0); });
    app.showMainWindow();
    return QApplication::exec();
}
