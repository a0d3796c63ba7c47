// A quit while the library is being moved, by the Quit command or by a
// termination signal, asks first and cancels the move; when the process has
// ended, nothing runs on and the remembered folder holds the whole library.
// The move runs in a child process whose copy the file-call shim holds at
// its second file, so the quit always comes while the copy is under way.

#include "app/QuitGuard.h"
#include "app/SkimwellApp.h"
#include "library/folder/LibraryLocation.h"
#include "library/folder/LibraryMigration.h"
#include "library/folder/LibraryStore.h"
#include "library/settings/AppSettings.h"
#include "library/VideoLibrary.h"
#include "library/VideoLibraryTestFixture.h"
#include "platform/desktop/SettingsStore.h"
#include "support/ChildTestRun.h"
#include "support/FakeMediaBackend.h"
#include "support/ModalAnswerer.h"
#include "support/ScriptedPipelineRunner.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

void touch(const QString& path, const QByteArray& content = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts the application on the library it was given, starts a move, and
// quits (SKIMWELL_QUIT_BY: "signal" or "command") at the move's first copied file.
TEST(QuitDuringMoveChild, DISABLED_QuitsDuringTheMove)
{
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    ChildTestRun::adoptParentFolders();
    AppSettings settings(SettingsStore::shared());
    SkimwellApp app(settings, std::make_unique<ScriptedPipelineRunner>(), std::make_unique<FakeMediaBackend>());
    app.showMainWindow();
    VideoLibrary& library = app.library();
    const RelocationPlan plan = library.planRelocation(QUrl::fromLocalFile(qEnvironmentVariable("SKIMWELL_MOVE_TO")));

    QEventLoop loop;
    QObject::connect(&app, &SkimwellApp::quitApproved, &loop, &QEventLoop::quit);
    const QString release = qEnvironmentVariable("SKIMWELL_SHIM_RELEASE");
    ModalAnswerer quit("Quit Anyway", [&](QMessageBox&) { touch(release); });
    bool asked = false;
    QObject::connect(&library, &VideoLibrary::migrationProgressChanged, &app, [&] {
        if (asked || library.migrationProgress().value_or(0) <= 0)
            return;
        asked = true;
        if (qEnvironmentVariable("SKIMWELL_QUIT_BY") == "signal")
            ::raise(SIGTERM);
        else
            QTimer::singleShot(0, &app, [&] { app.requestQuit(); });
    });
    qputenv("SKIMWELL_SHIM_ARMED", "1");
    QCoro::Task<> move = library.startRelocation(plan);
    loop.exec();
    // A copy the quit left running goes on now, and would end before the process does.
    touch(release);
    EXPECT_EQ(quit.answered, 1) << "the quit did not ask";
    EXPECT_EQ(quit.text, QuitGuard::moveMessage);
}

class QuitDuringMoveTest : public VideoLibraryTestFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    QString moved() const { return folder.filePath("Moved"); }
    QString settingsFile() const { return folder.filePath("config/Skimwell/Skimwell.json"); }

    void lay()
    {
        for (int i = 0; i < 3; ++i) {
            VideoItemRecord record = youtubeRecord(QStringLiteral("Talk %1").arg(i));
            record.audioPath = QStringLiteral("Media/talk-%1.m4a").arg(i);
            VideoLibraryTestFixture::touch(path(*record.audioPath), "audio " + QByteArray::number(i));
            records.append(record);
        }
        writeLibrary(records);
        QDir().mkpath(moved());
        SettingsStore settings(settingsFile());
        LibraryLocation::rememberRoot(settings, QUrl::fromLocalFile(root()));
    }

    QList<VideoItemRecord> records;
};

TEST_P(QuitDuringMoveTest, AsksCancelsTheMoveAndLeavesTheWholeLibraryWhereItIsRemembered)
{
    lay();
    QProcessEnvironment environment;
    environment.insert("LD_PRELOAD", SKIMWELL_FILE_CALL_SHIM);
    environment.insert("SKIMWELL_SHIM_HOLD_BELOW", moved());
    environment.insert("SKIMWELL_SHIM_HOLD_AT", "3");
    environment.insert("SKIMWELL_SHIM_RELEASE", folder.filePath("release"));
    environment.insert("SKIMWELL_CHILD_DATA_HOME", folder.filePath("data"));
    environment.insert("SKIMWELL_CHILD_CONFIG_HOME", folder.filePath("config"));
    environment.insert("SKIMWELL_MOVE_TO", moved());
    environment.insert("SKIMWELL_QUIT_BY", GetParam());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const ChildTestRun child = ChildTestRun::run("QuitDuringMoveChild.DISABLED_QuitsDuringTheMove", environment);
    EXPECT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();

    // The next start opens the remembered folder; every item is there, once, with its files.
    SettingsStore settings(settingsFile());
    const LibraryLocation::Resolved resolved = LibraryLocation::resolve(settings);
    ASSERT_TRUE(resolved.isAvailable());
    const QString opened = resolved.url.toLocalFile();
    const auto stored = LibraryStore(resolved.url).manifest().loadRecords();
    ASSERT_TRUE(stored) << "no manifest at " << opened.toStdString();
    ASSERT_EQ(stored->size(), records.size()) << opened.toStdString();
    for (qsizetype i = 0; i < records.size(); ++i) {
        EXPECT_EQ((*stored)[i].id, records[i].id);
        EXPECT_EQ(read(opened + "/" + folderName(records[i].id) + "/summary.md"), "Summary");
        EXPECT_EQ(read(opened + "/" + *records[i].audioPath), "audio " + QByteArray::number(i));
    }
    // The copy was cancelled and undone before the process ended.
    EXPECT_EQ(opened, root());
    EXPECT_TRUE(LibraryLocation::migrationEntries(moved()).isEmpty());
    EXPECT_FALSE(LibraryLocation::holdsUnfinishedCopy(moved()));
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitDuringMoveTest, ::testing::Values("signal", "command"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
