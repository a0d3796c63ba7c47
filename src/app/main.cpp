#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Skimwell");
    QApplication::setApplicationName("Skimwell");
    QApplication::setApplicationDisplayName("Skimwell");

    QMainWindow window;
    window.setWindowTitle("Skimwell");
    window.resize(1100, 720);
    window.show();
    return QApplication::exec();
}
