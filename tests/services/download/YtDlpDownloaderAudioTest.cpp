// The audio download with small shell scripts playing yt-dlp: the command
// line, progress, printed values, the one update-and-retry, failures and
// cancellation.
#include "services/download/YtDlpTestSupport.h"

#include "platform/files/FileError.h"
#include "platform/tasks/CancellationError.h"
#include "services/download/DownloadServiceError.h"
#include "services/download/YtDlpCommand.h"

#include <QFileInfo>

#include <gmock/gmock.h>

#include <cmath>

namespace {

using namespace YtDlpTesting;

const QString watchUrl = "https://www.youtube.com/watch?v=abc123";

// Finds the folder of the "-o" template; the rest of the script follows.
QByteArray audioScript(const QByteArray& body)
{
    // The case block answers --version and --update-to and exits, so the body runs for the
    // download call. In the loop, previous holds the argument before the current one, so out ends
    // up as the value after -o, and dirname strips the file name template. The script does not
    // create the folder: the downloader has to make it before it starts the tool.
    return fakeScript("case \"$1\" in\n"
                      "--version) echo 2025.01.15; exit 0 ;;\n"
                      "--update-to) echo 'Updated yt-dlp to stable@2025.01.15'; exit 0 ;;\n"
                      "esac\n"
                      "out=''; previous=''\n"
                      "for argument in \"$@\"; do [ \"$previous\" = -o ] && out=$argument; previous=$argument; done\n"
                      "folder=$(dirname \"$out\")\n"
                      + body);
}

// What yt-dlp prints for a successful download of "My talk".
const QByteArray successBody = "echo '[youtube] abc123: Downloading webpage'\n"
                               "echo 'My talk'\n"
                               "echo '213.0'\n"
                               "echo 'https://i.ytimg.com/vi/abc123/maxresdefault.jpg'\n"
                               "echo 'abc123'\n"
                               "echo '[download] Destination: '\"$folder/My talk [abc123].m4a\"\n"
                               "printf '[download]  45.3%% of ~3.21MiB\\r[download]  90.0%% of ~3.21MiB\\n'\n"
                               "echo '[download]  95.5% of ~3.21MiB' >&2\n"
                               "printf 'audio' > \"$folder/My talk [abc123].m4a\"\n"
                               "echo '[download] 100% of 3.21MiB in 00:00:01'\n"
                               "echo \"$folder/My talk [abc123].m4a\"\n";

// Collects the reports of both attempts in events, in the order of arrival; finish waits for the
// end and passes the result or the exception on to the test.
class YtDlpDownloaderAudioTest : public YtDlpTest
{
protected:
    DownloadResult download(std::stop_token token = {})
    {
        return finish(downloader().download(
            watchUrl, mediaFolder(), [this](const WorkProgress& event) { events.append(event); }, token));
    }

    // The call log holds one line per call with the arguments joined by spaces, so the expected
    // line is built the same way.
    QString downloadCall() const { return YtDlpCommand::downloadAudio(mediaFolder(), watchUrl).join(u' '); }

    QList<WorkProgress> events;
};

TEST_F(YtDlpDownloaderAudioTest, DownloadsIntoTheFolderAndReadsWhatYtDlpPrinted)
{
    installExecutable(audioScript(successBody));

    const DownloadResult result = download();

    const QString file = QDir(mediaFolder()).filePath("My talk [abc123].m4a");
    EXPECT_EQ(result.audioURL, QUrl::fromLocalFile(file));
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(result.title, "My talk");
    EXPECT_EQ(result.durationSeconds, 213.0);
    EXPECT_EQ(result.thumbnailURL, QUrl("https://i.ytimg.com/vi/abc123/maxresdefault.jpg"));
    EXPECT_EQ(result.videoID, "abc123");
    EXPECT_EQ(calls(), (QStringList{"--version", downloadCall()}));

    // Both streams' progress lines count; values are passed on as printed,
    // and the lines of one stream keep their order.
    ASSERT_EQ(events.size(), 5);
    EXPECT_EQ(events[0], Reported::progress(0));
    // The five reports are the initial 0, three from standard output (0.453, 0.9 and 1.0) and one
    // from standard error (0.955). The carriage return between 45.3% and 90.0% ends a line just as
    // a line feed does. The order between the two streams is not fixed, so 0.955 is taken out
    // before the others are compared in order.
    QList<double> fromOutput;
    for (const WorkProgress& event : events.mid(1)) {
        EXPECT_TRUE(Reported::isFraction(event));
        if (std::abs(event.fraction.value_or(-1.0) - 0.955) > 1e-12)
            fromOutput.append(event.fraction.value_or(-1.0));
    }
    EXPECT_THAT(fromOutput, ::testing::Pointwise(::testing::DoubleNear(1e-12), QList<double>{0.453, 0.9, 1.0}));
}

TEST_F(YtDlpDownloaderAudioTest, ValuesYtDlpDoesNotKnowAreAbsent)
{
    // The first four lines stand for title, duration, thumbnail and id, in the order of the
    // --print options; NA is what yt-dlp prints for an unknown field. The file is still created,
    // since a printed path without a file is an error.
    installExecutable(audioScript("echo NA; echo NA; echo NA; echo NA\n"
                                  "printf 'audio' > \"$folder/NA [NA].m4a\"\n"
                                  "echo \"$folder/NA [NA].m4a\"\n"));

    const DownloadResult result = download();

    EXPECT_EQ(result.audioURL, QUrl::fromLocalFile(QDir(mediaFolder()).filePath("NA [NA].m4a")));
    EXPECT_EQ(result.title, std::nullopt);
    EXPECT_EQ(result.durationSeconds, std::nullopt);
    EXPECT_EQ(result.thumbnailURL, std::nullopt);
    EXPECT_EQ(result.videoID, std::nullopt);
}

TEST_F(YtDlpDownloaderAudioTest, AFailedFirstAttemptUpdatesOnceAndTriesAgain)
{
    // The marker file outlasts the process: the first download call finds none, creates it and
    // fails, and the second one finds it and goes on to the successful body.
    installExecutable(audioScript("if [ ! -e \"$here/failed-once\" ]; then\n"
                                  "  touch \"$here/failed-once\"; echo 'ERROR: [youtube] abc123: Sign in' >&2; exit 1\n"
                                  "fi\n"
                                  + successBody));

    const DownloadResult result = download();

    EXPECT_EQ(result.title, "My talk");
    EXPECT_EQ(calls(), (QStringList{"--version", downloadCall(), "--update-to stable", "--version", downloadCall()}));
    ASSERT_GE(events.size(), 4);
    // Each attempt starts with its own 0, so the report of the update stands between two zeros.
    EXPECT_EQ(events.mid(0, 3),
              (QList<WorkProgress>{Reported::progress(0), Reported::updating(), Reported::progress(0)}));
    EXPECT_TRUE(Reported::isFraction(events[3]));
    EXPECT_NEAR(events[3].fraction.value_or(-1.0), 0.453, 1e-12);
}

// One way for the tool to fail: body runs in both attempts, name becomes part of the test's name
// and message is the whole expected error text.
struct FailedAttempts {
    const char* name;
    QByteArray body;
    QString message;
};

class YtDlpDownloaderFailedAudio : public YtDlpDownloaderAudioTest,
                                   public ::testing::WithParamInterface<FailedAttempts>
{
};

TEST_P(YtDlpDownloaderFailedAudio, FailsWithTheSecondAttemptsError)
{
    installExecutable(audioScript(GetParam().body));

    try {
        download();
        FAIL() << "the download succeeded";
    } catch (const DownloadServiceError& error) {
        EXPECT_EQ(error.message(), GetParam().message);
    }
    EXPECT_EQ(calls().count(downloadCall()), 2);
    EXPECT_EQ(calls().count("--update-to stable"), 1);
}

// In the first case six lines reach standard error and the message keeps the last three. Without
// error output the exit code takes their place. The other cases exit with 0 but print a path that
// is refused: a missing file, a folder, or a file outside the media folder, reached directly,
// through a symbolic link or through "..". The check therefore has to look at the resolved path
// and not at its text.
INSTANTIATE_TEST_SUITE_P(
    Tool, YtDlpDownloaderFailedAudio,
    ::testing::Values(
        FailedAttempts{"LastThreeErrorLines",
                       "printf 'one\\ntwo\\n\\nthree\\nfour\\nERROR: five\\n' >&2; exit 1\n",
                       "yt-dlp failed: three\nfour\nERROR: five"},
        FailedAttempts{"NoErrorOutput", "exit 1\n", "yt-dlp failed: exit code 1"},
        FailedAttempts{"NoPrintedFile", "echo Title; echo 1; echo NA; echo id; echo \"$folder/missing.m4a\"\n",
                       "yt-dlp finished but produced no audio file."},
        FailedAttempts{"FileOutsideTheFolder", "printf x > \"$here/outside.m4a\"; echo \"$here/outside.m4a\"\n",
                       "yt-dlp finished but produced no audio file."},
        FailedAttempts{"LinkLeadingOutOfTheFolder",
                       "printf x > \"$here/outside.m4a\"; ln -s \"$here/outside.m4a\" \"$folder/link.m4a\"\n"
                       "echo \"$folder/link.m4a\"\n",
                       "yt-dlp finished but produced no audio file."},
        FailedAttempts{"DotDotOutOfTheFolder", "printf x > \"$here/outside.m4a\"; echo \"$folder/../bin/outside.m4a\"\n",
                       "yt-dlp finished but produced no audio file."},
        FailedAttempts{"AFolderIsNoAudioFile", "mkdir -p \"$folder/sub\"; echo \"$folder/sub\"\n",
                       "yt-dlp finished but produced no audio file."}),
    [](const ::testing::TestParamInfo<FailedAttempts>& info) { return std::string(info.param.name); });

TEST_F(YtDlpDownloaderAudioTest, AFolderThatCannotBeMadeIsRetriedThenAFileError)
{
    installExecutable(audioScript(successBody));
    QFile blocker(mediaFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();

    EXPECT_THROW(download(), FileError);
    // Neither attempt reaches the download call, because the folder is made after the version is
    // read and before yt-dlp starts on the download. The failure still counts as a failed attempt,
    // so the update and the second try follow before the FileError reaches the caller.
    EXPECT_EQ(calls(), (QStringList{"--version", "--update-to stable", "--version"}));
    EXPECT_EQ(events, (QList<WorkProgress>{Reported::progress(0), Reported::updating(),
                                             Reported::progress(0)}));
}

TEST_F(YtDlpDownloaderAudioTest, CancellingTerminatesYtDlpAndDoesNotRetry)
{
    // With exec the sleep takes over the shell's process, so ending that process ends the sleep
    // too and no child is left holding the output pipes open.
    installExecutable(audioScript("echo '[download]   1.0% of ~3.21MiB'\nexec sleep 60\n"));
    std::stop_source source;

    EXPECT_THROW(finish(downloader().download(
                     watchUrl, mediaFolder(),
                     [&](const WorkProgress& event) {
                         events.append(event);
                         // The initial report of 0 must not cancel; 1.0% arrives as 0.01 and does,
                         // while yt-dlp is still running.
                         if (event.fraction.value_or(0) > 0)
                             source.request_stop();
                     },
                     source.get_token())),
                 CancellationError);
    EXPECT_EQ(calls(), (QStringList{"--version", downloadCall()}));
    EXPECT_EQ(events, (QList<WorkProgress>{Reported::progress(0), Reported::progress(0.01)}));
}

TEST_F(YtDlpDownloaderAudioTest, AnAddressThatLooksLikeAnOptionIsNeverPassedOn)
{
    installExecutable(audioScript(successBody));

    // A leading dash would make yt-dlp read the address as an option, so both entry points refuse
    // it before even the version is read, which is why the call log stays empty.
    EXPECT_THROW(finish(downloader().download("--exec=touch /tmp/x", mediaFolder(), {})), DownloadServiceError);
    EXPECT_THROW(finish(downloader().fetchCaptions("-o/tmp/x", {})), DownloadServiceError);
    EXPECT_TRUE(calls().isEmpty());
}

} // namespace
