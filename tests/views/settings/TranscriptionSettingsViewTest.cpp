// The transcription pane: its controls against the stored values, and the
// yt-dlp row over a downloader with a fake executable.
#include "SettingsTestFixture.h"
#include "views/ContrastCheck.h"

#include "support/TestCaseName.h"
#include "views/settings/SettingsNote.h"
#include "views/widgets/ViewPalette.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>

namespace {

// Answers "--version" with 2025.01.15 and "--update-to C" as yt-dlp does; an
// update waits while a "gate" file is missing beside the executable.
const QByteArray gatedYtDlp = "case \"$1\" in\n"
                              "--version) echo 2025.01.15 ;;\n"
                              "--update-to) while [ -e \"$here/hold\" ]; do sleep 0.02; done\n"
                              "  echo \"Updated yt-dlp to $2@2025.02.01\" ;;\n"
                              "esac\n";

// Adds to the settings fixture a way to reach the transcription pane and a switch that keeps a
// fake update running for as long as a test needs.
class TranscriptionSettingsViewTest : public SettingsTestFixture
{
protected:
    // Selecting the tab matters beyond reaching the controls: showing the pane also starts the
    // reading of the installed version. A fake executable must therefore be installed before this
    // call.
    TranscriptionSettingsView& shownPane()
    {
        SettingsView& view = shownWindow();
        view.tabBar().setCurrentIndex(SettingsView::transcription);
        return view.transcriptionPane();
    }
    // Creates an empty "hold" file beside the fake executable. The script's update loops while
    // that file exists, so call this before the update starts; the file stays after the temporary
    // QFile is gone.
    void holdUpdates() { QFile(QDir(binFolder()).filePath("hold")).open(QIODevice::WriteOnly); }
    // Removing the file lets the script leave its loop at the next look, which comes every 0.02
    // seconds.
    void releaseUpdates() { QFile::remove(QDir(binFolder()).filePath("hold")); }
    // Returns false if the update still runs after 60 seconds. It is also true at once when no
    // update has begun, so a test first waits for isUpdating() to become true.
    bool waitUntilIdle()
    {
        return QTest::qWaitFor([&] { return !installer().isUpdating(); }, 60'000);
    }
};

// One stored value for one key and the picker data that must be selected for it.
struct StoredPickerCase {
    const char* name;
    const char* key;
    std::optional<QString> stored; // none: key absent
    QString shown;                 // the picker's data, "(none)" for no selection
};

class TranscriptionPickers : public TranscriptionSettingsViewTest,
                             public ::testing::WithParamInterface<StoredPickerCase>
{
};

TEST_P(TranscriptionPickers, ShowTheStoredValue)
{
    const StoredPickerCase& c = GetParam();
    // With no value the key is left untouched, so the picker has to show its default.
    if (c.stored)
        SettingsStore::shared().setValue(c.key, *c.stored);
    TranscriptionSettingsView& pane = shownPane();
    // The key also decides which picker is read: "whisperModel" means the model picker, any other
    // key the channel picker.
    QComboBox& picker = QString(c.key) == "whisperModel" ? pane.whisperModelPicker() : pane.channelPicker();
    EXPECT_EQ(selectedData(picker), c.shown);
}

// An absent key shows the default, but an unknown value selects nothing and does not fall back to
// it. Matching is case-sensitive: "nightly" is found while "Nightly" gives "(none)".
INSTANTIATE_TEST_SUITE_P(
    Stored, TranscriptionPickers,
    ::testing::Values(StoredPickerCase{"absent_model_is_large_v3", "whisperModel", std::nullopt,
                                       "large-v3-v20240930_626MB"},
                      StoredPickerCase{"tiny", "whisperModel", "tiny", "tiny"},
                      StoredPickerCase{"small", "whisperModel", "small", "small"},
                      StoredPickerCase{"unknown_model_selects_nothing", "whisperModel", "medium", "(none)"},
                      StoredPickerCase{"absent_channel_is_stable", "ytDlpChannel", std::nullopt, "stable"},
                      StoredPickerCase{"nightly", "ytDlpChannel", "nightly", "nightly"},
                      StoredPickerCase{"unknown_channel_selects_nothing", "ytDlpChannel", "Nightly", "(none)"}),
    [](const auto& info) { return testCaseName(info.param.name); });

// Label and data are joined as "Stable=stable", so one list comparison covers the order, the
// wording and which stored value belongs to which label.
TEST_F(TranscriptionSettingsViewTest, OffersTheFourModelsAndTheThreeChannelsInOrder)
{
    TranscriptionSettingsView& pane = shownPane();
    QStringList models, channels;
    for (int i = 0; i < pane.whisperModelPicker().count(); ++i)
        models << pane.whisperModelPicker().itemText(i) + "=" + pane.whisperModelPicker().itemData(i).toString();
    for (int i = 0; i < pane.channelPicker().count(); ++i)
        channels << pane.channelPicker().itemText(i) + "=" + pane.channelPicker().itemData(i).toString();
    EXPECT_EQ(models, (QStringList{"tiny — fastest, least accurate (~75 MB)=tiny", "base — good balance (~140 MB)=base",
                                   "small — better accuracy (~460 MB)=small",
                                   "large-v3 — best accuracy, multilingual (626 MB)=large-v3-v20240930_626MB"}));
    EXPECT_EQ(channels, (QStringList{"Stable=stable", "Nightly=nightly", "Master=master"}));
}

TEST_F(TranscriptionSettingsViewTest, ControlsWriteTheirKeysAndFollowTheStore)
{
    TranscriptionSettingsView& pane = shownPane();
    EXPECT_TRUE(pane.captionsToggle().isChecked());

    // The toggle starts checked, so one click has to store false.
    pane.captionsToggle().click();
    EXPECT_FALSE(settings.preferYouTubeCaptions());
    choose(pane.whisperModelPicker(), 1);
    EXPECT_EQ(settings.whisperModel(), "base");

    // The values now change behind the pane's back, and the open controls must follow without
    // being shown again.
    settings.setPreferYouTubeCaptions(true);
    settings.setWhisperModel("tiny");
    EXPECT_TRUE(pane.captionsToggle().isChecked());
    EXPECT_EQ(selectedData(pane.whisperModelPicker()), "tiny");
    // Nothing was started for these choices.
    EXPECT_FALSE(installer().isUpdating());
    // Choosing a model only stores the choice; a request here would mean that it had also begun a
    // download.
    EXPECT_TRUE(releases.requests().isEmpty());
}

TEST_F(TranscriptionSettingsViewTest, WithNothingInstalledSaysSoAndShowsNoOutcome)
{
    TranscriptionSettingsView& pane = shownPane();
    QApplication::processEvents();
    EXPECT_EQ(pane.installedLine().text(), "Not downloaded yet — fetched the first time you add a video.");
    EXPECT_TRUE(pane.outcomeLine().isHidden());
    EXPECT_TRUE(pane.spinner().isHidden());
    saveScreenshot(settingsWindow(), "TranscriptionSettingsView-not-installed");
}

TEST_F(TranscriptionSettingsViewTest, ShowingThePaneReadsTheInstalledVersion)
{
    installYtDlp(gatedYtDlp);
    TranscriptionSettingsView& pane = shownPane();
    // "Installed." is the text shown until the executable has answered "--version".
    EXPECT_EQ(pane.installedLine().text(), "Installed.");
    // Waits for any change and not for the final text, so a wrong version line fails at the next
    // check with its text shown instead of running into the timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.installedLine().text() != "Installed."; }, 60'000));
    EXPECT_EQ(pane.installedLine().text(), "Installed: 2025.01.15 (Stable)");
    // Exactly one call: showing the pane reads the version once and starts no update.
    EXPECT_EQ(ytDlpCalls(), QStringList{"--version"});
}

TEST_F(TranscriptionSettingsViewTest, CheckForUpdatesDisablesTheRowShowsTheSpinnerThenTheOutcome)
{
    installYtDlp(gatedYtDlp);
    // Must come before the click. Otherwise the fake update could end before the checks of the
    // running state are made.
    holdUpdates();
    TranscriptionSettingsView& pane = shownPane();
    pane.checkForUpdatesButton().click();
    // The update need not have begun when click() returns, so the checks below wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return installer().isUpdating(); }, 60'000));

    EXPECT_FALSE(pane.channelPicker().isEnabled());
    EXPECT_FALSE(pane.checkForUpdatesButton().isEnabled());
    EXPECT_TRUE(pane.spinner().isVisible());
    EXPECT_TRUE(pane.outcomeLine().isHidden());
    saveScreenshot(settingsWindow(), "TranscriptionSettingsView-updating");

    releaseUpdates();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(pane.channelPicker().isEnabled());
    EXPECT_TRUE(pane.spinner().isHidden());
    EXPECT_FALSE(pane.outcomeLine().isHidden());
    // The line is the script's own output, with "stable" taken from the channel passed to
    // "--update-to".
    EXPECT_EQ(pane.outcomeLine().text(), "Updated yt-dlp to stable@2025.02.01");
    EXPECT_NE(pane.outcomeLine().colour(), ViewPalette::redOn(&pane.outcomeLine()));
    saveScreenshot(settingsWindow(), "TranscriptionSettingsView-updated");
}

TEST_F(TranscriptionSettingsViewTest, AFailedUpdateShowsItsOutcomeInRed)
{
    // This script writes its message to stderr and exits with 1. The pane must show the message
    // without the "ERROR: " in front.
    installYtDlp("case \"$1\" in\n--version) echo 2025.01.15 ;;\n"
                 "--update-to) echo 'ERROR: Unable to write to file' >&2; exit 1 ;;\nesac\n");
    TranscriptionSettingsView& pane = shownPane();
    pane.checkForUpdatesButton().click();
    // lastUpdate() is empty until an outcome exists, so this wait cannot succeed before the update
    // has started, as a wait for idleness could.
    ASSERT_TRUE(QTest::qWaitFor([&] { return installer().lastUpdate().has_value(); }, 60'000));
    EXPECT_EQ(pane.outcomeLine().text(), "Unable to write to file");
    EXPECT_EQ(pane.outcomeLine().colour(), ViewPalette::redOn(&pane.outcomeLine()));
    // The background comes from the label's own palette, so the contrast is measured against the
    // theme in use.
    const QColor background = pane.outcomeLine().palette().color(pane.outcomeLine().backgroundRole());
    EXPECT_GE(ContrastCheck::ratio(pane.outcomeLine().colour(), background), 4.5) << "reads as text";
    saveScreenshot(settingsWindow(), "TranscriptionSettingsView-update-failed");
}

TEST_F(TranscriptionSettingsViewTest, ChoosingAnotherChannelUpdatesAtOnceTheSameOneStartsNothing)
{
    installYtDlp(gatedYtDlp);
    TranscriptionSettingsView& pane = shownPane();
    // The version reading is waited for first, so that the choices below are made on a settled
    // row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return installer().version().has_value(); }, 60'000));

    // No channel is stored, so "stable" is already selected and choosing it changes nothing.
    chooseData(pane.channelPicker(), "stable");
    // Gives an update that was merely queued the chance to start before the checks that none did.
    QApplication::processEvents();
    EXPECT_FALSE(installer().isUpdating());
    EXPECT_EQ(ytDlpCalls().count("--update-to stable"), 0);

    chooseData(pane.channelPicker(), "nightly");
    // The channel is stored at once, before the update it starts has ended.
    EXPECT_EQ(settings.ytDlpChannel(), YtDlpChannel::nightly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return installer().lastUpdate().has_value(); }, 60'000));
    EXPECT_EQ(ytDlpCalls().count("--update-to nightly"), 1);
    EXPECT_EQ(pane.outcomeLine().text(), "Updated yt-dlp to nightly@2025.02.01");
}

TEST_F(TranscriptionSettingsViewTest, AnUpdateOutlivesTheWindowAndItsOutcomeShowsOnReopening)
{
    installYtDlp(gatedYtDlp);
    holdUpdates();
    TranscriptionSettingsView& pane = shownPane();
    pane.checkForUpdatesButton().click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return installer().isUpdating(); }, 60'000));

    // The update is still held here, so it is certain to end after the window has closed.
    settingsWindow().close();
    releaseUpdates();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(installer().lastUpdate(), (YtDlpUpdateOutcome{"Updated yt-dlp to stable@2025.02.01", false}));

    settingsWindow().present();
    // The same pane object is read after reopening, so closing the window must not destroy the
    // pane. The outcome comes from the installer, which kept it while the window was closed.
    EXPECT_EQ(pane.outcomeLine().text(), "Updated yt-dlp to stable@2025.02.01");
    EXPECT_FALSE(pane.outcomeLine().isHidden());
}

} // namespace
