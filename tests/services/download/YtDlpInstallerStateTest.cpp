// The downloader's observed state, the installed-channel setting and the
// log lines of a yt-dlp run.
#include "services/download/YtDlpTestSupport.h"

#include "library/settings/AppSettings.h"
#include "platform/tasks/CancellationError.h"
#include "platform/tasks/TaskHandle.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using namespace YtDlpTesting;

using YtDlpInstallerStateTest = YtDlpTest;

// The setting is read in the constructor, so every case needs an installer of its own. The other
// state starts out unknown, whatever channel was stored.
TEST_F(YtDlpInstallerStateTest, ReadsTheInstalledChannelOnceAtCreation)
{
    // Stored names match exactly, with their case: "nightly" is taken, while "Nightly", the
    // unknown "beta" and the number 2 fall back to stable.
    const QList<QPair<QVariant, YtDlpChannel>> cases{
        {QVariant(), YtDlpChannel::stable},        {QVariant("nightly"), YtDlpChannel::nightly},
        {QVariant("master"), YtDlpChannel::master}, {QVariant("stable"), YtDlpChannel::stable},
        {QVariant("Nightly"), YtDlpChannel::stable}, {QVariant("beta"), YtDlpChannel::stable},
        {QVariant(""), YtDlpChannel::stable},        {QVariant(2), YtDlpChannel::stable},
    };
    for (const auto& [stored, expected] : cases) {
        // Removed first, or the value of the case before would still be there when a case stores
        // nothing.
        SettingsStore::shared().remove(AppSettings::Keys::ytDlpInstalledChannel);
        // An invalid QVariant stands for a key that was never written.
        if (stored.isValid())
            SettingsStore::shared().setValue(AppSettings::Keys::ytDlpInstalledChannel, stored);
        YtDlpInstaller created(settings, configuration());
        EXPECT_EQ(created.installedChannel(), expected) << stored.toString().toStdString();
        EXPECT_EQ(created.version(), std::nullopt);
        EXPECT_FALSE(created.isUpdating());
        EXPECT_EQ(created.lastUpdate(), std::nullopt);
        EXPECT_FALSE(created.isInstalled()); // nothing on disk is looked at
    }
}

// The installer starts on stable, so the first call changes nothing and sends no signal, yet the
// key must hold "stable" afterwards. Of the two calls with master, only the first is a change.
TEST_F(YtDlpInstallerStateTest, SetInstalledChannelAlwaysStoresButSignalsOnlyAChange)
{
    QSignalSpy changed(&installer(), &YtDlpInstaller::installedChannelChanged);

    installer().setInstalledChannel(YtDlpChannel::stable);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(SettingsStore::shared().value(AppSettings::Keys::ytDlpInstalledChannel).toString(), "stable");

    installer().setInstalledChannel(YtDlpChannel::master);
    installer().setInstalledChannel(YtDlpChannel::master);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(installer().installedChannel(), YtDlpChannel::master);
    EXPECT_EQ(SettingsStore::shared().value(AppSettings::Keys::ytDlpInstalledChannel).toString(), "master");
}

// A tool that prints a blank line gives a version that is known but empty, which is not the same
// as std::nullopt. The description is absent for both, so no channel name is shown alone.
TEST_F(YtDlpInstallerStateTest, DescribesOnlyAKnownNonEmptyVersion)
{
    EXPECT_EQ(installer().versionDescription(), std::nullopt);

    installExecutable(fakeScript("echo\n"));
    finish(installer().refreshVersion());
    EXPECT_EQ(installer().version(), "");
    EXPECT_EQ(installer().versionDescription(), std::nullopt);

    installExecutable(fakeScript("echo 2025.01.15\n"));
    finish(installer().refreshVersion());
    // Set by hand, without an update. The description joins the version read before with the
    // channel held now.
    installer().setInstalledChannel(YtDlpChannel::nightly);
    EXPECT_EQ(installer().versionDescription(), "2025.01.15 (Nightly)");
}

// The same installer answers false, true and false again, so isInstalled() has to look at the disk
// on each call. Taking away the execute permission is enough, though the file is still there.
TEST_F(YtDlpInstallerStateTest, CountsAnExecutableFileAsInstalled)
{
    EXPECT_FALSE(installer().isInstalled());
    installExecutable(fakeScript("echo 1\n"));
    EXPECT_TRUE(installer().isInstalled());
    QFile(binaryPath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(installer().isInstalled());
}

// Both runs print to both streams. Only the failing one may carry its error output into the log,
// and "secret output" may appear in neither.
TEST_F(YtDlpInstallerStateTest, LogsTheCommandLineAndTheErrorOutputButNeverTheOutput)
{
    installExecutable(fakeScript("echo 'secret output'\n"
                                 "echo 'ERROR: it broke' >&2\n"
                                 "[ \"$1\" = --fail ] && exit 2\n"
                                 "exit 0\n"));
    LogCapture log;

    finish(installer().run({"--ok", "https://example.com/watch?v=a b"}));
    finish(installer().run({"--fail"}));

    const QString path = binaryPath();
    // An argument with a blank is put in single quotes, so that the logged line still shows where
    // each argument ends; plain ones stay bare.
    const QStringList expected{
        "yt-dlp launch: " + path + " --ok 'https://example.com/watch?v=a b'",
        "yt-dlp exit 0: " + path + " --ok 'https://example.com/watch?v=a b'",
        "yt-dlp launch: " + path + " --fail",
        "yt-dlp exit 2: " + path + " --fail\nstderr: ERROR: it broke\n",
    };
    EXPECT_EQ(log.texts("Skimwell.DownloadService"), expected);

    QList<QtMsgType> levels;
    // The capture may hold lines of other categories, so the levels are picked by category to stay
    // in step with the four texts above. Only the exit with status 2 is critical.
    for (const LogCapture::Line& line : log.lines()) {
        if (line.category == "Skimwell.DownloadService")
            levels.append(line.type);
    }
    EXPECT_EQ(levels, (QList<QtMsgType>{QtDebugMsg, QtDebugMsg, QtDebugMsg, QtCriticalMsg}));
}

// Nothing is installed here, so the start fails. The launch line is written before the attempt and
// stays, but no exit line follows it.
TEST_F(YtDlpInstallerStateTest, LogsNothingForAToolThatCannotStart)
{
    LogCapture log;
    EXPECT_THROW(finish(installer().run({"--version"})), ChildProcess::StartError);
    EXPECT_EQ(log.texts("Skimwell.DownloadService"),
              QStringList{"yt-dlp launch: " + binaryPath() + " --version"});
}

// A settings window's version read may still run when the installer goes.
TEST_F(YtDlpInstallerStateTest, AVersionReadThatOutlivesTheInstallerEndsWithoutTouchingIt)
{
    // Answers "--version" only once a "go" file is beside it.
    installExecutable(fakeScript("while [ ! -e \"$here/go\" ]; do sleep 0.02; done\necho 2025.01.15\n"));
    // Owned by the test and not by the fixture, so that it can be destroyed while its read is
    // still running.
    auto owned = std::make_unique<YtDlpInstaller>(settings, configuration());
    // The raw pointer dangles after owned.reset(). The coroutine uses it only to make the call,
    // before it first waits, and not again when it resumes.
    const auto task = TaskHandle::start([service = owned.get()](std::stop_token) -> QCoro::Task<> {
        co_await service->loadVersionIfNeeded();
    });
    // The recorded call proves that the script is running and the read is waiting for it. Without
    // this wait the installer could be gone before the task had called it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls() == QStringList{"--version"}; }, 60'000));
    owned.reset();
    // Opening the file for writing creates it, which lets the script print its version. This must
    // come after the reset, so that the answer arrives when there is no installer left to take it.
    QFile(QDir(binFolder()).filePath("go")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
    // Checked before the rethrow, because std::rethrow_exception must not be given a null pointer.
    // The read ends as cancelled and not as a normal return.
    ASSERT_TRUE(task->error());
    EXPECT_THROW(std::rethrow_exception(task->error()), CancellationError);
}

} // namespace
