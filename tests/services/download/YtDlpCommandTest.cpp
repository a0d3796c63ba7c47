/*
 * Compares the argument lists that YtDlpCommand builds with literal lists, element by element and
 * in order, without starting a process. The downloader tests build their expected calls with the
 * same functions, so a wrong option would pass there and shows up here. The separate counts, 21
 * and 20, catch a list that is changed together with its expectation.
 */
#include "services/download/YtDlpCommand.h"

#include <gtest/gtest.h>

namespace {

TEST(YtDlpCommand, DownloadsTheBestAudioIntoTheFolder)
{
    const QStringList arguments = YtDlpCommand::downloadAudio("/home/me/Library/Media", "https://www.youtube.com/watch?v=abc");
    // The B in %(title).80B cuts the title to 80 bytes rather than 80 characters, which keeps a
    // title of multi-byte characters within the file system's name limit.
    const QStringList expected{
        "--no-playlist", "--newline", "--progress", "--no-simulate",
        "--print", "title", "--print", "duration", "--print", "thumbnail", "--print", "id",
        "--print", "after_move:filepath",
        "-f", "bestaudio[ext=m4a]/bestaudio",
        "--fixup", "never",
        "-o", "/home/me/Library/Media/%(title).80B [%(id)s].%(ext)s",
        "https://www.youtube.com/watch?v=abc",
    };
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(arguments.size(), 21);
}

TEST(YtDlpCommand, FetchesEnglishCaptionsWithoutMedia)
{
    const QStringList arguments = YtDlpCommand::fetchCaptions("/tmp/skimwell-captions-X", "https://www.youtube.com/watch?v=abc");
    const QStringList expected{
        "--no-playlist", "--no-simulate", "--skip-download", "--write-subs", "--write-auto-subs",
        "--sub-langs", "en.*", "--sub-format", "json3",
        "--print", "title", "--print", "duration", "--print", "thumbnail", "--print", "id",
        "-o", "/tmp/skimwell-captions-X/captions.%(ext)s",
        "https://www.youtube.com/watch?v=abc",
    };
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(arguments.size(), 20);
}

TEST(YtDlpCommand, VersionAndUpdateUseTheRawChannelNames)
{
    EXPECT_EQ(YtDlpCommand::version(), QStringList{"--version"});
    EXPECT_EQ(YtDlpCommand::updateTo(YtDlpChannel::stable), (QStringList{"--update-to", "stable"}));
    EXPECT_EQ(YtDlpCommand::updateTo(YtDlpChannel::nightly), (QStringList{"--update-to", "nightly"}));
    EXPECT_EQ(YtDlpCommand::updateTo(YtDlpChannel::master), (QStringList{"--update-to", "master"}));
}

} // namespace
