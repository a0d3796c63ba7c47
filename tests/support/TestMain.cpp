// The main of every test program: an offscreen Qt application whose data,
// configuration and temporary folders are private to the process, so no test
// sees the user's library, settings or another test's files.
#include <QApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char* argv[])
{
    ::testing::InitGoogleMock(&argc, argv);

    QTemporaryDir home(QDir::tempPath() + "/skimwell-test-XXXXXX");
    if (!home.isValid())
        return 2;
    const QByteArray base = QFile::encodeName(home.path());
    qputenv("XDG_DATA_HOME", base + "/data");
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_CACHE_HOME", base + "/cache");
    // QDir::tempPath() and the tools the tests start follow TMPDIR.
    if (!QDir().mkpath(home.filePath("tmp")))
        return 2;
    qputenv("TMPDIR", base + "/tmp");
    qputenv("SKIMWELL_TEST_HOME", base);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QApplication::setOrganizationName("Skimwell");
    QApplication::setApplicationName("Skimwell");
    return RUN_ALL_TESTS();
}
