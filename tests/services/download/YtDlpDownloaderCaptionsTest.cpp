// The caption fetch with a small shell script playing yt-dlp: it writes the
// caption files of tests/data/captions into the fetch's folder.
#include "services/download/YtDlpTestSupport.h"

#include "platform/tasks/CancellationError.h"
#include "services/download/YtDlpCommand.h"

#include <QRegularExpression>

namespace {

using namespace YtDlpTesting;

const QString watchUrl = "https://www.youtube.com/watch?v=abc123";

QByteArray fixturePath(const char* name)
{
    // The macro is a string literal that joins the next one at compile time; the QByteArray around
    // them makes the + append name.
    return QByteArray(SKIMWELL_TEST_DATA_DIR "/captions/") + name;
}

// Copies each fixture to "captions.<tag>.json3" in the "-o" folder, prints
// the four values and ends with `status`.
QByteArray captionRun(const QList<QPair<QByteArray, const char*>>& tracks, int status = 0)
{
    QByteArray body = "out=''; previous=''\n"
                      "for argument in \"$@\"; do [ \"$previous\" = -o ] && out=$argument; previous=$argument; done\n"
                      "folder=$(dirname \"$out\")\n"
                      "echo '[youtube] abc123: Downloading webpage'\n"
                      "echo 'My talk'; echo 754; echo 'https://i.ytimg.com/vi/abc123/hq720.jpg'; echo abc123\n";
    // Each pair is the file name in the folder and the fixture it is filled from. The copies come
    // before the exit, so a run with a failing status still leaves its tracks behind.
    for (const auto& [fileName, fixture] : tracks)
        body += "cp '" + fixturePath(fixture) + "' \"$folder/" + fileName + "\"\n";
    body += "exit " + QByteArray::number(status) + "\n";
    return body;
}

QByteArray captionScript(const QList<QPair<QByteArray, const char*>>& tracks, int status = 0)
{
    // Just the version read is answered apart; another call, an update included, would run the
    // caption body.
    return fakeScript("case \"$1\" in --version) echo 2025.01.15; exit 0 ;; esac\n" + captionRun(tracks, status));
}

class YtDlpDownloaderCaptionsTest : public YtDlpTest
{
protected:
    std::optional<CaptionResult> fetch(std::stop_token token = {})
    {
        return finish(downloader().fetchCaptions(watchUrl, {}, token));
    }

    QStringList leftInTemporaryFolder() const
    {
        // Hidden entries count too, so a leftover with a leading dot is found.
        return QDir(temporaryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(YtDlpDownloaderCaptionsTest, ReadsTheEnglishTrackAndRemovesItsFolder)
{
    // Plain en comes last in the list and is the one track filled from hello-world.json3, so the
    // segments show that it was chosen over en-orig and de.
    installExecutable(captionScript({{"captions.en-orig.json3", "auto-captions.json3"},
                                     {"captions.de.json3", "auto-captions.json3"},
                                     {"captions.en.json3", "hello-world.json3"}}));

    const std::optional<CaptionResult> captions = fetch();

    ASSERT_TRUE(captions);
    EXPECT_EQ(captions->segments.size(), 4);
    EXPECT_EQ(captions->segments.first(), (TranscriptSegment{1.5, 3.5, "Hello world"}));
    EXPECT_EQ(captions->languageCode, "en");
    EXPECT_EQ(captions->title, "My talk");
    EXPECT_EQ(captions->durationSeconds, 754.0);
    EXPECT_EQ(captions->thumbnailURL, QUrl("https://i.ytimg.com/vi/abc123/hq720.jpg"));
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty()) << leftInTemporaryFolder().join(", ").toStdString();

    // One folder per fetch: "skimwell-captions-" and an upper-case UUID.
    const QStringList calls = this->calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], "--version");
    // The folder's name differs between fetches, so the expected line is a pattern. The command is
    // built with the placeholder FOLDER, whose letters escaping leaves alone, and escaped as a
    // whole; then the placeholder gives way to the escaped temporary folder and an unescaped
    // pattern for the UUID. Escaping after that step would turn the brackets and counts into
    // literal text.
    const QRegularExpression expected(
        "^" + QRegularExpression::escape(YtDlpCommand::fetchCaptions("FOLDER", watchUrl).join(u' '))
                  .replace("FOLDER", QRegularExpression::escape(temporaryFolder())
                                         + "/skimwell-captions-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")
        + "$");
    EXPECT_TRUE(expected.match(calls[1]).hasMatch()) << calls[1].toStdString();
}

TEST_F(YtDlpDownloaderCaptionsTest, WithoutEnglishAnotherTrackComesBeforeTheOriginal)
{
    // The text "so today we" comes from auto-captions.json3, so it shows that de-DE was read
    // although en-orig is there as well. The region is dropped from the tag: de-DE is reported as
    // de.
    installExecutable(captionScript({{"captions.en-orig.json3", "hello-world.json3"},
                                     {"captions.de-DE.json3", "auto-captions.json3"}}));

    const std::optional<CaptionResult> captions = fetch();

    ASSERT_TRUE(captions);
    EXPECT_EQ(captions->languageCode, "de");
    EXPECT_EQ(captions->segments.first().text, "so today we");
}

TEST_F(YtDlpDownloaderCaptionsTest, AnUntaggedTrackHasNoLanguage)
{
    // Without a tag between captions and json3 the track is still read, but there is no language
    // to report.
    installExecutable(captionScript({{"captions.json3", "hello-world.json3"}}));

    const std::optional<CaptionResult> captions = fetch();

    ASSERT_TRUE(captions);
    EXPECT_EQ(captions->languageCode, std::nullopt);
}

// A run that yields no captions: tracks are pairs of file name and fixture, status is the tool's
// exit code.
struct NoCaptions {
    const char* name;
    QList<QPair<QByteArray, const char*>> tracks;
    int status;
};

class YtDlpDownloaderNoCaptions : public YtDlpDownloaderCaptionsTest, public ::testing::WithParamInterface<NoCaptions>
{
};

TEST_P(YtDlpDownloaderNoCaptions, GivesNoResultAndLeavesNothingBehind)
{
    installExecutable(captionScript(GetParam().tracks, GetParam().status));

    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty()) << leftInTemporaryFolder().join(", ").toStdString();
}

// ToolFailed leaves a good track but exits with 1, so the status outweighs the files.
// OtherFormatOnly puts valid json3 content under a .vtt name, so the name decides what is read.
// NoTrack exits with 0 and an empty folder, which gives no result rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Tracks, YtDlpDownloaderNoCaptions,
    ::testing::Values(NoCaptions{"NoTrack", {}, 0},
                      NoCaptions{"ToolFailed", {{"captions.en.json3", "hello-world.json3"}}, 1},
                      NoCaptions{"OtherFormatOnly", {{"captions.en.vtt", "hello-world.json3"}}, 0},
                      // Only the best track is read, even when another one would do.
                      NoCaptions{"BestTrackUnusable",
                                 {{"captions.en.json3", "fractional-start.json3"},
                                  {"captions.de.json3", "hello-world.json3"}},
                                 0},
                      NoCaptions{"NotJson", {{"captions.en.json3", "not-json.json3"}}, 0}),
    [](const ::testing::TestParamInfo<NoCaptions>& info) { return std::string(info.param.name); });

TEST_F(YtDlpDownloaderCaptionsTest, AToolThatCannotStartFailsAndLeavesNothingBehind)
{
    // The script's interpreter does not exist, so the system refuses to start the file although it
    // is there.
    installExecutable("#!/nonexistent/interpreter\n");
    // The version read fails quietly; the caption run's start failure is thrown.
    EXPECT_THROW(fetch(), ChildProcess::StartError);
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty()) << leftInTemporaryFolder().join(", ").toStdString();
}

TEST_F(YtDlpDownloaderCaptionsTest, CancellingTerminatesYtDlpAndLeavesNothingBehind)
{
    installExecutable(fakeScript("case \"$1\" in --version) echo 2025.01.15; exit 0 ;; esac\n"
                                 "echo started\nexec sleep 60\n"));
    // Reading the version beforehand keeps the fetch from having to wait for it, so the
    // cancellation meets the caption run, whose script sleeps.
    finish(installer().refreshVersion());
    std::stop_source source;
    // The fetch runs up to the wait for yt-dlp inside the call; the
    // cancellation comes from the event loop's next turn.
    QMetaObject::invokeMethod(&installer(), [&] { source.request_stop(); }, Qt::QueuedConnection);
    EXPECT_THROW(fetch(source.get_token()), CancellationError);
    EXPECT_TRUE(leftInTemporaryFolder().isEmpty()) << leftInTemporaryFolder().join(", ").toStdString();
}

// The caption check shows its own status: a switch of the installed
// executable's channel before it happens, but is not reported.
TEST_F(YtDlpDownloaderCaptionsTest, AChannelSwitchBeforeTheFetchIsNotReported)
{
    // The version and update part has to come before the caption body, which ends with an exit of
    // its own.
    installExecutable(fakeScript(versionAndUpdateBody() + captionRun({{"captions.en.json3", "hello-world.json3"}})));
    settings.setYtDlpChannel(YtDlpChannel::master);
    QList<WorkProgress> reports;

    const std::optional<CaptionResult> captions = finish(
        downloader().fetchCaptions(watchUrl, [&](const WorkProgress& progress) { reports.append(progress); }));

    ASSERT_TRUE(captions);
    // The caption run that follows has a random folder name in its arguments, so just the first
    // three calls are compared.
    EXPECT_EQ(calls().mid(0, 3), (QStringList{"--version", "--update-to master", "--version"}));
    EXPECT_EQ(installer().installedChannel(), YtDlpChannel::master);
    EXPECT_TRUE(reports.isEmpty());
}

} // namespace
