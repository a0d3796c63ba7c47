/*
 * Installs the build tree into a temporary prefix and checks what lands there: the program, its
 * desktop entry, its metainfo and its icon. The suite's set-up runs the installation once and
 * keeps its result; each InstalledTree test asserts that exit code first, then inspects the files
 * or passes them to an external validator through run(). The last test needs no installed tree: it
 * compares the identity set in the process with the same application id that names the installed
 * files.
 */
#include "app/SkimwellApp.h"

#include "BuildSettings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString buildDir = QStringLiteral(SKIMWELL_BUILD_DIR);
const QString appId = QString::fromLatin1(BuildSettings::applicationId);

struct ProgramRun {
    // Stays -1 for whatever is not a normal exit, so a comparison with 0 fails for those too.
    int exitCode = -1;
    QString output;
};

// Blocks until the program ends. A missing program, a timeout and a crash all come back as exit
// code -1.
ProgramRun run(const QString& program, const QStringList& arguments)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return {-1, program + " is not installed (scripts/install-deps installs it)"};
    QProcess process;
    // Validators may write to either channel; merged, all their messages reach the failure text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(found, arguments);
    // On a timeout the return destroys the QProcess, which kills the program.
    if (!process.waitForFinished(120000))
        return {-1, program + " did not finish"};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

/// The files `cmake --install` puts under a fresh prefix.
class InstalledTree : public ::testing::Test
{
protected:
    // Runs once for the suite, so the tests share one tree and must leave it unchanged. The prefix
    // comes first because the install command needs its path.
    static void SetUpTestSuite()
    {
        prefix = new QTemporaryDir;
        install = new ProgramRun(run("cmake", {"--install", buildDir, "--prefix", prefix->path()}));
    }
    static void TearDownTestSuite()
    {
        delete install;
        delete prefix;
    }
    static QString path(const QString& relative) { return prefix->filePath(relative); }
    static QString desktopFile() { return path("share/applications/" + appId + ".desktop"); }
    static QString metainfoFile() { return path("share/metainfo/" + appId + ".metainfo.xml"); }

    // Static because googletest makes a new fixture object for each test.
    static inline QTemporaryDir* prefix = nullptr;
    static inline ProgramRun* install = nullptr;
};

TEST_F(InstalledTree, HoldsTheProgramItsEntryItsIconAndItsMetainfo)
{
    ASSERT_EQ(install->exitCode, 0) << install->output.toStdString();
    EXPECT_TRUE(QFileInfo(path("bin/skimwell")).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(desktopFile()));
    EXPECT_TRUE(QFileInfo::exists(metainfoFile()));
    EXPECT_TRUE(QFileInfo::exists(path("share/icons/hicolor/scalable/apps/" + appId + ".svg")));
}

// The application takes no files on its command line (its Exec has no field
// code and it reads no arguments), so it declares no types: a file manager
// must not offer "Open With Skimwell" for a file it would not open.
TEST_F(InstalledTree, TheEntryNamesTheIconAndDeclaresNoTypesItCannotOpen)
{
    ASSERT_EQ(install->exitCode, 0) << install->output.toStdString();
    QSettings entry(desktopFile(), QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    EXPECT_EQ(entry.value("Icon").toString(), appId);
    EXPECT_EQ(entry.value("Exec").toString(), "skimwell");
    // Searching the raw text finds the key in whatever group it stands, even with an empty value.
    QFile raw(desktopFile());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(raw.readAll());
    EXPECT_FALSE(text.contains("MimeType=")) << text.toStdString();
    for (const char* code : {"%f", "%F", "%u", "%U"})
        EXPECT_FALSE(entry.value("Exec").toString().contains(code)) << code;
    QFile metainfo(metainfoFile());
    ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(metainfo.readAll()).contains("<mediatype>")) << "nor does the metainfo";
}

TEST_F(InstalledTree, TheEntryPassesDesktopFileValidate)
{
    ASSERT_EQ(install->exitCode, 0) << install->output.toStdString();
    const ProgramRun check = run("desktop-file-validate", {desktopFile()});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    // The validator can exit with 0 and still print warnings, so silence is required as well.
    EXPECT_TRUE(check.output.trimmed().isEmpty()) << check.output.toStdString();
}

TEST_F(InstalledTree, TheMetainfoPassesAppstreamValidation)
{
    ASSERT_EQ(install->exitCode, 0) << install->output.toStdString();
    const ProgramRun check = run("appstreamcli", {"validate", "--no-net", "--explain", metainfoFile()});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

TEST(ApplicationIdentity, NamesTheDesktopEntryAndCarriesTheIcon)
{
    SkimwellApp::setApplicationIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), appId);
    EXPECT_EQ(QApplication::applicationName(), "Skimwell");
    EXPECT_EQ(QApplication::organizationName(), "Skimwell");
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    // An icon can be non-null and still fail to render; drawing a pixmap exercises the SVG
    // support.
    EXPECT_FALSE(icon.pixmap(64, 64).isNull()) << "the SVG icon draws";
}

} // namespace
