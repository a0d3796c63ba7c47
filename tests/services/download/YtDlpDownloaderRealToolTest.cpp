// The audio download with Debian's real yt-dlp as the installed tool and a
// loopback server serving a media file made at test time, in place of the
// video site: the tool's generic extractor downloads the direct address that
// the application passes where the watch-page address goes. This checks the
// command line and the reading of its output against the real tool.
//
// The installed "executable" hands every call to /usr/bin/yt-dlp except the
// self-update, which it answers itself: no test updates the system's tool or
// reaches the internet. It also gives the tool a private home folder and no
// proxy, so nothing of the machine's set-up changes what it does.
#include "services/download/YtDlpTestSupport.h"

#include "services/download/DownloadServiceError.h"
#include "support/MediaFixtures.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

using namespace YtDlpTesting;

constexpr char realTool[] = "/usr/bin/yt-dlp";

QByteArray realToolWrapper()
{
    return fakeScript("if [ \"$1\" = --update-to ]; then echo 'yt-dlp is up to date'; exit 0; fi\n"
                      "unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY\n"
                      "HOME=\"$here\" exec " + QByteArray(realTool) + " \"$@\"\n");
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class YtDlpDownloaderRealToolTest : public YtDlpTest
{
protected:
    void SetUp() override
    {
        YtDlpTest::SetUp();
        if (!QFileInfo(QString::fromLatin1(realTool)).isExecutable())
            GTEST_SKIP() << "Debian's yt-dlp is not installed";
        installExecutable(realToolWrapper());

        const QString served = root.filePath("served/talk.m4a");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(served).path()));
        ASSERT_TRUE(MediaFixtures::tone(served, 2.0)) << MediaFixtures::lastError().toStdString();
        media = readAll(served);
        server.setHandler([this](const HttpRequest& request) {
            if (request.pathOnly() == "/talk.m4a")
                return HttpResponse::text(media, "audio/mp4");
            if (request.pathOnly() == "/watch")
                return HttpResponse::text(watchPage, "text/html; charset=utf-8");
            return HttpResponse::withStatus(404, "File not found");
        });
    }

    QByteArray media;
    QByteArray watchPage;
    QList<WorkProgress> events;
};

TEST_F(YtDlpDownloaderRealToolTest, DownloadsADirectMediaAddressIntoTheMediaFolder)
{
    const DownloadResult result = finish(downloader().download(
        server.url("/talk.m4a").toString(), mediaFolder(), [this](const WorkProgress& event) { events.append(event); }));

    const QString expectedFile = QDir(mediaFolder()).filePath("talk [talk].m4a");
    EXPECT_EQ(result.audioURL, QUrl::fromLocalFile(expectedFile));
    EXPECT_EQ(readAll(expectedFile), media);
    EXPECT_EQ(result.title, "talk");
    EXPECT_EQ(result.videoID, "talk");
    EXPECT_EQ(result.durationSeconds, std::nullopt); // printed as NA
    EXPECT_EQ(result.thumbnailURL, std::nullopt);
    EXPECT_FALSE(server.requests().isEmpty());

    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events.first(), Reported::progress(0));
    for (const WorkProgress& event : events) {
        EXPECT_TRUE(Reported::isFraction(event));
        EXPECT_GE(event.fraction.value_or(-1.0), 0.0);
        EXPECT_LE(event.fraction.value_or(-1.0), 1.0);
    }
    EXPECT_DOUBLE_EQ(events.last().fraction.value_or(-1.0), 1.0);

    // The version was read from the real tool before the download.
    ASSERT_TRUE(installer().version());
    EXPECT_TRUE(QRegularExpression("^\\d{4}\\.\\d{2}\\.\\d{2}").match(*installer().version()).hasMatch())
        << installer().version()->toStdString();
}

TEST_F(YtDlpDownloaderRealToolTest, AMissingFileFailsWithTheToolsErrorAfterOneRetry)
{
    try {
        finish(downloader().download(server.url("/missing.m4a").toString(), mediaFolder(),
                                  [this](const WorkProgress& event) { events.append(event); }));
        FAIL() << "the download succeeded";
    } catch (const DownloadServiceError& error) {
        EXPECT_EQ(error.kind(), DownloadServiceError::Case::processFailed);
        EXPECT_TRUE(error.message().startsWith("yt-dlp failed: ERROR: ")) << error.what();
        EXPECT_TRUE(error.message().contains("HTTP Error 404")) << error.what();
    }
    EXPECT_EQ(calls().count("--update-to stable"), 1);
    EXPECT_EQ(events.count(Reported::updating()), 1);
    EXPECT_TRUE(QDir(mediaFolder()).entryList(QDir::Files).isEmpty());
}

// The same video again, while its host fails: the tool writes into a part
// file of its own and removes nothing first, so an earlier item's audio stays.
TEST_F(YtDlpDownloaderRealToolTest, ASecondDownloadThatFailsKeepsTheFirstFile)
{
    const DownloadResult first = finish(downloader().download(server.url("/talk.m4a").toString(), mediaFolder(), {}));
    server.setHandler([](const HttpRequest&) { return HttpResponse::withStatus(503, "busy"); });
    try {
        finish(downloader().download(server.url("/talk.m4a").toString(), mediaFolder(), {}));
    } catch (const DownloadServiceError&) {
        // the host's failure, or none when the tool takes the file as downloaded
    }
    EXPECT_EQ(readAll(first.audioURL.toLocalFile()), media);
    EXPECT_EQ(QDir(mediaFolder()).entryList(QDir::Files), QStringList{"talk [talk].m4a"});
}

TEST_F(YtDlpDownloaderRealToolTest, ATitleOfEightyWideCharactersStillGivesAValidFileName)
{
    // 80 characters of three bytes each: cut by characters, the name would
    // pass the file system's 255-byte limit.
    const QString title = QString(80, QChar(0x6F22));
    watchPage = "<html><head><title>" + title.toUtf8() + "</title></head>"
                "<body><audio src=\"/talk.m4a\"></audio></body></html>";

    const DownloadResult result = finish(downloader().download(server.url("/watch").toString(), mediaFolder(), {}));

    const QString name = QFileInfo(result.audioURL.toLocalFile()).fileName();
    EXPECT_LE(QFile::encodeName(name).size(), 255);
    EXPECT_TRUE(name.startsWith(QString(26, QChar(0x6F22)) + " [")) << name.toStdString();
    EXPECT_EQ(readAll(result.audioURL.toLocalFile()), media);
    ASSERT_TRUE(result.title);
    EXPECT_TRUE(result.title->startsWith(title));
    EXPECT_EQ(calls().count("--update-to stable"), 0);
}

} // namespace
