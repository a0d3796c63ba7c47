// The installed executable's version, its self-update onto a channel, and
// the settings window's actions, with small shell scripts as yt-dlp.
#include "services/download/DownloadServiceTestSupport.h"

#include "library/AppSettings.h"

#include <QSignalSpy>

namespace {

using namespace DownloadTesting;

// The shell scripts answer by their first argument, and calls() shows which commands were run and
// in what order. The preferred channel set here is only a wish: the installed channel is a
// separate value that follows after an update has been confirmed.
class DownloadServiceUpdateTest : public DownloadServiceTest
{
protected:
    void preferChannel(YtDlpChannel channel) { settings.setYtDlpChannel(channel); }
};

TEST_F(DownloadServiceUpdateTest, AnUpdateNamingTheNewVersionRecordsItsChannel)
{
    installExecutable(fakeScript(versionAndUpdateBody()));
    preferChannel(YtDlpChannel::nightly);

    // Nothing is passed in, so the channel comes from the setting made above.
    finish(service().updateIfInstalled());

    EXPECT_EQ(service().lastUpdate(),
              (YtDlpUpdateOutcome{"Updated yt-dlp to nightly@2025.02.01 from yt-dlp/yt-dlp-nightly-builds", false}));
    EXPECT_EQ(service().version(), "2025.02.01");
    EXPECT_EQ(service().installedChannel(), YtDlpChannel::nightly);
    // The installed channel is also written to the settings store, not just held by the service.
    EXPECT_EQ(SettingsStore::shared().value(AppSettings::Keys::ytDlpInstalledChannel).toString(), "nightly");
    // The version has to be read after the update, since it is what confirms the channel named in
    // the output.
    EXPECT_EQ(calls(), (QStringList{"--update-to nightly", "--version"}));
    EXPECT_FALSE(service().isUpdating());
}

TEST_F(DownloadServiceUpdateTest, KeepsTheChannelWhenNoMentionHasTheReReadVersion)
{
    installExecutable(fakeScript("case \"$1\" in\n"
                                 "--version) echo 2025.01.15 ;;\n"
                                 "--update-to) echo 'Latest version: nightly@2099.01.01'; echo 'yt-dlp is up to date' ;;\n"
                                 "esac\n"));
    preferChannel(YtDlpChannel::nightly);

    const YtDlpUpdateOutcome outcome = finish(service().update(YtDlpChannel::nightly));

    // Of the two lines printed, the last one becomes the message.
    EXPECT_EQ(outcome, (YtDlpUpdateOutcome{"yt-dlp is up to date", false}));
    EXPECT_EQ(service().installedChannel(), YtDlpChannel::stable);
    EXPECT_EQ(service().version(), "2025.01.15");
}

TEST_F(DownloadServiceUpdateTest, KeepsTheChannelWhenTheVersionCannotBeReRead)
{
    // The update replaces the executable with one that cannot start.
    installExecutable(fakeScript("echo 'Updated yt-dlp to master@2025.02.01'\n"
                                 "printf '#!/nonexistent/interpreter\\n' > \"$0\"\n"));

    const YtDlpUpdateOutcome outcome = finish(service().update(YtDlpChannel::master));

    // The update itself ended normally, so the outcome is no error, although the executable can no
    // longer be run.
    EXPECT_EQ(outcome, (YtDlpUpdateOutcome{"Updated yt-dlp to master@2025.02.01", false}));
    EXPECT_EQ(service().version(), std::nullopt);
    EXPECT_EQ(service().installedChannel(), YtDlpChannel::stable);
}

TEST_F(DownloadServiceUpdateTest, AFailedUpdateShowsYtDlpsErrorLine)
{
    installExecutable(fakeScript("case \"$1\" in\n"
                                 "--version) echo 2025.01.15 ;;\n"
                                 "--update-to) echo 'WARNING: a warning' >&2; echo 'ERROR: Unable to write to file' >&2; exit 1 ;;\n"
                                 "esac\n"));

    finish(service().checkForUpdates());

    // The warning line is passed over and the "ERROR: " prefix is cut off. The exit code of 1
    // makes this an error outcome.
    EXPECT_EQ(service().lastUpdate(), (YtDlpUpdateOutcome{"Unable to write to file", true}));
    EXPECT_EQ(service().version(), "2025.01.15"); // re-read after every update that ran
}

TEST_F(DownloadServiceUpdateTest, AnUpdateThatCannotStartIsAnErrorOutcome)
{
    // The interpreter in the first line does not exist, so the process fails to start and there is
    // no output to take a message from.
    installExecutable("#!/nonexistent/interpreter\n");

    const YtDlpUpdateOutcome outcome = finish(service().update(YtDlpChannel::stable));

    EXPECT_TRUE(outcome.isError);
    // The wording is left open; what matters is that there is some text to show.
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_EQ(service().version(), std::nullopt);
}

TEST_F(DownloadServiceUpdateTest, PickingAChannelWithNothingInstalledFetchesNothing)
{
    // Connected before the call, so a change signal sent during it would be counted.
    QSignalSpy lastUpdate(&service(), &DownloadService::lastUpdateChanged);

    finish(service().updateIfInstalled());

    EXPECT_EQ(service().lastUpdate(), std::nullopt);
    EXPECT_EQ(lastUpdate.count(), 0);
    EXPECT_FALSE(service().isUpdating());
    // With no executable in place, the update must not turn into a first download.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DownloadServiceUpdateTest, ASecondClickWhileUpdatingDoesNothing)
{
    // The first update waits until the test lets it go on.
    const QString gate = root.filePath("gate");
    installExecutable(fakeScript("case \"$1\" in\n"
                                 "--version) echo 2025.01.15 ;;\n"
                                 "--update-to) while [ ! -e '" + gate.toUtf8() + "' ]; do sleep 0.02; done; echo done ;;\n"
                                 "esac\n"));
    // A QCoro task runs at once up to its first suspension, so the updating state is already set
    // when this call returns. The task is kept so that the test can wait for it later.
    QCoro::Task<> first = service().checkForUpdates();
    ASSERT_TRUE(service().isUpdating());

    // This finishes while the script of the first update is still waiting, so the second call
    // returns without joining the first. It also must not clear the updating state or record an
    // outcome.
    finish(service().checkForUpdates());
    EXPECT_TRUE(service().isUpdating());
    EXPECT_EQ(service().lastUpdate(), std::nullopt);

    // Opening for writing creates the file, which ends the waiting loop in the script.
    QFile(gate).open(QIODevice::WriteOnly);
    finish(std::move(first));
    EXPECT_FALSE(service().isUpdating());
    EXPECT_EQ(service().lastUpdate(), (YtDlpUpdateOutcome{"done", false}));
    // A second process would show up here as a count of two.
    EXPECT_EQ(calls().count("--update-to stable"), 1);
}

TEST_F(DownloadServiceUpdateTest, EnsureBinarySwitchesToThePreferredChannel)
{
    installExecutable(fakeScript(versionAndUpdateBody()));
    preferChannel(YtDlpChannel::master);
    QList<ProcessingProgress> events;

    finish(service().ensureBinary([&](const ProcessingProgress& event) { events.append(event); }));

    // The switch is reported once, although three processes run.
    EXPECT_EQ(events, QList<ProcessingProgress>{Reported::updating()});
    // The first read is there because the version is still unknown, the second because the update
    // may have changed it. The switch happens since the preferred channel is master and the
    // installed one is stable.
    EXPECT_EQ(calls(), (QStringList{"--version", "--update-to master", "--version"}));
    EXPECT_EQ(service().installedChannel(), YtDlpChannel::master);
    EXPECT_EQ(service().lastUpdate(), std::nullopt); // only the settings actions record outcomes
}

TEST_F(DownloadServiceUpdateTest, EnsureBinaryOnThePreferredChannelOnlyReadsTheVersionOnce)
{
    installExecutable(fakeScript(versionAndUpdateBody()));
    QList<ProcessingProgress> events;
    const StepProgressHandler record = [&](const ProcessingProgress& event) { events.append(event); };

    // The first call reads the version; the second finds it known and the channel already right,
    // so it starts no process and reports nothing.
    finish(service().ensureBinary(record));
    finish(service().ensureBinary(record));

    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(calls(), QStringList{"--version"});
    EXPECT_EQ(service().version(), "2025.01.15");
}

TEST_F(DownloadServiceUpdateTest, AFailedSwitchDoesNotFailTheCaller)
{
    installExecutable(fakeScript("case \"$1\" in\n"
                                 "--version) echo 2025.01.15 ;;\n"
                                 "--update-to) echo 'ERROR: no network' >&2; exit 1 ;;\n"
                                 "esac\n"));
    preferChannel(YtDlpChannel::nightly);

    // The executable in place still works after a failed switch, so the caller can go on with it.
    // The progress handler is empty here, which ensureBinary has to accept.
    EXPECT_NO_THROW(finish(service().ensureBinary({})));
    // The preference stays nightly, but the installed channel must keep describing the executable
    // that is really there.
    EXPECT_EQ(service().installedChannel(), YtDlpChannel::stable);
}

TEST_F(DownloadServiceUpdateTest, LoadVersionIfNeededReadsOnlyAnUnknownVersionOfAnInstalledExecutable)
{
    // Nothing is installed yet, so there is nothing to run and the version stays unknown.
    finish(service().loadVersionIfNeeded());
    EXPECT_EQ(service().version(), std::nullopt);

    // The spaces and the tab around the version must be trimmed before it is stored.
    installExecutable(fakeScript("echo '  2025.01.15\t'\n"));
    QSignalSpy changed(&service(), &DownloadService::versionChanged);
    // Called twice on purpose: the second call finds the version known, which leaves one process
    // and one change signal.
    finish(service().loadVersionIfNeeded());
    finish(service().loadVersionIfNeeded());

    EXPECT_EQ(service().version(), "2025.01.15");
    // The description adds the installed channel to the version.
    EXPECT_EQ(service().versionDescription(), "2025.01.15 (Stable)");
    EXPECT_EQ(calls(), QStringList{"--version"});
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(DownloadServiceUpdateTest, AVersionThatCannotBeReadBecomesUnknown)
{
    installExecutable(fakeScript("echo 2025.01.15\n"));
    // Unlike loadVersionIfNeeded, refreshVersion reads again even when a version is known; the
    // second call below depends on that.
    finish(service().refreshVersion());
    ASSERT_EQ(service().version(), "2025.01.15");

    // Takes the place of the working script, so the next read fails while an earlier version is
    // still stored.
    installExecutable("#!/nonexistent/interpreter\n");
    finish(service().refreshVersion());

    // The stored 2025.01.15 is dropped and not kept as a last known value, and the description
    // goes with it.
    EXPECT_EQ(service().version(), std::nullopt);
    EXPECT_EQ(service().versionDescription(), std::nullopt);
}

} // namespace
