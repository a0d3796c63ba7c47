// The installed executable's version, its self-update onto a channel, and
// the settings window's actions, with small shell scripts as yt-dlp.
#include "services/download/YtDlpTestSupport.h"

#include "library/settings/AppSettings.h"

#include <QSignalSpy>

namespace {

using namespace YtDlpTesting;

class YtDlpInstallerUpdateTest : public YtDlpTest
{
protected:
    // Sets the channel the user wants. The installed channel is separate state and follows only
    // once an update is seen to have reached it.
    void preferChannel(YtDlpChannel channel) { settings.setYtDlpChannel(channel); }
};

TEST_F(YtDlpInstallerUpdateTest, AnUpdateNamingTheNewVersionRecordsItsChannel)
{
    installExecutable(fakeScript(versionAndUpdateBody()));
    preferChannel(YtDlpChannel::nightly);

    finish(installer().updateIfInstalled());

    EXPECT_EQ(installer().lastUpdate(),
              (YtDlpUpdateOutcome{"Updated yt-dlp to nightly@2025.02.01 from yt-dlp/yt-dlp-nightly-builds", false}));
    EXPECT_EQ(installer().version(), "2025.02.01");
    EXPECT_EQ(installer().installedChannel(), YtDlpChannel::nightly);
    EXPECT_EQ(SettingsStore::shared().value(AppSettings::Keys::ytDlpInstalledChannel).toString(), "nightly");
    // The order matters: a version read before the update would be the old one and would match no
    // mention of the new.
    EXPECT_EQ(calls(), (QStringList{"--update-to nightly", "--version"}));
    EXPECT_FALSE(installer().isUpdating());
}

// The output mentions nightly, but with 2099.01.01, while the executable still answers 2025.01.15.
// Asking for a channel and seeing its name are not enough, so stable stays.
TEST_F(YtDlpInstallerUpdateTest, KeepsTheChannelWhenNoMentionHasTheReReadVersion)
{
    installExecutable(fakeScript("case \"$1\" in\n"
                                 "--version) echo 2025.01.15 ;;\n"
                                 "--update-to) echo 'Latest version: nightly@2099.01.01'; echo 'yt-dlp is up to date' ;;\n"
                                 "esac\n"));
    preferChannel(YtDlpChannel::nightly);

    const YtDlpUpdateOutcome outcome = finish(installer().update(YtDlpChannel::nightly));

    EXPECT_EQ(outcome, (YtDlpUpdateOutcome{"yt-dlp is up to date", false}));
    EXPECT_EQ(installer().installedChannel(), YtDlpChannel::stable);
    EXPECT_EQ(installer().version(), "2025.01.15");
}

// The script overwrites itself through $0 and exits with 0, so the update counts as a success. The
// version read after it cannot start, which leaves no version to compare with the master mention.
TEST_F(YtDlpInstallerUpdateTest, KeepsTheChannelWhenTheVersionCannotBeReRead)
{
    // The update replaces the executable with one that cannot start.
    installExecutable(fakeScript("echo 'Updated yt-dlp to master@2025.02.01'\n"
                                 "printf '#!/nonexistent/interpreter\\n' > \"$0\"\n"));

    const YtDlpUpdateOutcome outcome = finish(installer().update(YtDlpChannel::master));

    EXPECT_EQ(outcome, (YtDlpUpdateOutcome{"Updated yt-dlp to master@2025.02.01", false}));
    EXPECT_EQ(installer().version(), std::nullopt);
    EXPECT_EQ(installer().installedChannel(), YtDlpChannel::stable);
}

// Of the two error lines the one marked ERROR is shown, without its prefix. Unlike a bare
// update(), checkForUpdates() stores the outcome in lastUpdate().
TEST_F(YtDlpInstallerUpdateTest, AFailedUpdateShowsYtDlpsErrorLine)
{
    installExecutable(fakeScript("case \"$1\" in\n"
                                 "--version) echo 2025.01.15 ;;\n"
                                 "--update-to) echo 'WARNING: a warning' >&2; echo 'ERROR: Unable to write to file' >&2; exit 1 ;;\n"
                                 "esac\n"));

    finish(installer().checkForUpdates());

    EXPECT_EQ(installer().lastUpdate(), (YtDlpUpdateOutcome{"Unable to write to file", true}));
    EXPECT_EQ(installer().version(), "2025.01.15"); // re-read after every update that ran
}

// The file exists and may be executed, but its interpreter does not exist, so the process never
// starts. update() turns that into an outcome instead of throwing. Only a message that is not
// empty is asked for, not its wording.
TEST_F(YtDlpInstallerUpdateTest, AnUpdateThatCannotStartIsAnErrorOutcome)
{
    installExecutable("#!/nonexistent/interpreter\n");

    const YtDlpUpdateOutcome outcome = finish(installer().update(YtDlpChannel::stable));

    EXPECT_TRUE(outcome.isError);
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_EQ(installer().version(), std::nullopt);
}

// With no executable the action ends early: no request reaches the server, no outcome is stored
// and no signal is sent.
TEST_F(YtDlpInstallerUpdateTest, PickingAChannelWithNothingInstalledFetchesNothing)
{
    QSignalSpy lastUpdate(&installer(), &YtDlpInstaller::lastUpdateChanged);

    finish(installer().updateIfInstalled());

    EXPECT_EQ(installer().lastUpdate(), std::nullopt);
    EXPECT_EQ(lastUpdate.count(), 0);
    EXPECT_FALSE(installer().isUpdating());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(YtDlpInstallerUpdateTest, ASecondClickWhileUpdatingDoesNothing)
{
    // The first update waits until the test lets it go on.
    const QString gate = root.filePath("gate");
    // The script polls for the gate file, which keeps the update running for as long as the test
    // needs. The version branch does not wait, so the re-read after the update ends at once.
    installExecutable(fakeScript("case \"$1\" in\n"
                                 "--version) echo 2025.01.15 ;;\n"
                                 "--update-to) while [ ! -e '" + gate.toUtf8() + "' ]; do sleep 0.02; done; echo done ;;\n"
                                 "esac\n"));
    // Kept in a variable and not finished yet. The call runs up to its first wait before it
    // returns, so isUpdating() is already true in the next line, with no event loop run in
    // between.
    QCoro::Task<> first = installer().checkForUpdates();
    ASSERT_TRUE(installer().isUpdating());

    // The second call must end while the gate is still shut. If it waited for the first update,
    // the test could not get past this line.
    finish(installer().checkForUpdates());
    EXPECT_TRUE(installer().isUpdating());
    EXPECT_EQ(installer().lastUpdate(), std::nullopt);

    // Creating the file opens the gate. It comes after the checks above, which need the first
    // update to be still running.
    QFile(gate).open(QIODevice::WriteOnly);
    finish(std::move(first));
    EXPECT_FALSE(installer().isUpdating());
    EXPECT_EQ(installer().lastUpdate(), (YtDlpUpdateOutcome{"done", false}));
    // Counted by its own text, because the version read after the update is in the list of calls
    // as well.
    EXPECT_EQ(calls().count("--update-to stable"), 1);
}

// The version is unknown at first, so it is read before the switch and again after it. The caller
// hears of the switch through one progress event.
TEST_F(YtDlpInstallerUpdateTest, EnsureBinarySwitchesToThePreferredChannel)
{
    installExecutable(fakeScript(versionAndUpdateBody()));
    preferChannel(YtDlpChannel::master);
    QList<WorkProgress> events;

    finish(installer().ensureBinary([&](const WorkProgress& event) { events.append(event); }));

    EXPECT_EQ(events, QList<WorkProgress>{Reported::updating()});
    EXPECT_EQ(calls(), (QStringList{"--version", "--update-to master", "--version"}));
    EXPECT_EQ(installer().installedChannel(), YtDlpChannel::master);
    EXPECT_EQ(installer().lastUpdate(), std::nullopt); // only the settings actions record outcomes
}

// The preferred channel is left at its default, which matches the installed stable one, so no
// update runs. The second call finds the version already known and starts no process at all.
TEST_F(YtDlpInstallerUpdateTest, EnsureBinaryOnThePreferredChannelOnlyReadsTheVersionOnce)
{
    installExecutable(fakeScript(versionAndUpdateBody()));
    QList<WorkProgress> events;
    const ProgressHandler record = [&](const WorkProgress& event) { events.append(event); };

    finish(installer().ensureBinary(record));
    finish(installer().ensureBinary(record));

    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(calls(), QStringList{"--version"});
    EXPECT_EQ(installer().version(), "2025.01.15");
}

// An executable that works on the wrong channel is still usable, so a failed switch is not passed
// on to the caller. The empty handler also shows that progress reporting is optional.
TEST_F(YtDlpInstallerUpdateTest, AFailedSwitchDoesNotFailTheCaller)
{
    installExecutable(fakeScript("case \"$1\" in\n"
                                 "--version) echo 2025.01.15 ;;\n"
                                 "--update-to) echo 'ERROR: no network' >&2; exit 1 ;;\n"
                                 "esac\n"));
    preferChannel(YtDlpChannel::nightly);

    EXPECT_NO_THROW(finish(installer().ensureBinary({})));
    EXPECT_EQ(installer().installedChannel(), YtDlpChannel::stable);
}

// Three calls and one process: the first finds no executable, the second reads the version, the
// third finds it known. The blanks and the tab around the printed version are trimmed.
TEST_F(YtDlpInstallerUpdateTest, LoadVersionIfNeededReadsOnlyAnUnknownVersionOfAnInstalledExecutable)
{
    finish(installer().loadVersionIfNeeded());
    EXPECT_EQ(installer().version(), std::nullopt);

    installExecutable(fakeScript("echo '  2025.01.15\t'\n"));
    // Created before the read that succeeds, so its count of one covers that read and the call
    // after it, which changes nothing.
    QSignalSpy changed(&installer(), &YtDlpInstaller::versionChanged);
    finish(installer().loadVersionIfNeeded());
    finish(installer().loadVersionIfNeeded());

    EXPECT_EQ(installer().version(), "2025.01.15");
    EXPECT_EQ(installer().versionDescription(), "2025.01.15 (Stable)");
    EXPECT_EQ(calls(), QStringList{"--version"});
    EXPECT_EQ(changed.count(), 1);
}

// A version read earlier must not survive a failed read, because it would describe an executable
// that has since been replaced.
TEST_F(YtDlpInstallerUpdateTest, AVersionThatCannotBeReadBecomesUnknown)
{
    installExecutable(fakeScript("echo 2025.01.15\n"));
    finish(installer().refreshVersion());
    // Makes sure there was a version to lose; without it the final checks would also pass if the
    // first read had failed.
    ASSERT_EQ(installer().version(), "2025.01.15");

    installExecutable("#!/nonexistent/interpreter\n");
    finish(installer().refreshVersion());

    EXPECT_EQ(installer().version(), std::nullopt);
    EXPECT_EQ(installer().versionDescription(), std::nullopt);
}

} // namespace
