// The episode download against a loopback server playing the audio host:
// progress with and without a total size, replacing an earlier file only with
// a whole one, refused statuses and addresses.
#include "services/podcast/PodcastService.h"
#include "support/FileContents.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// 18 bytes repeated 4000 times, 72000 in all, which is enough to send in many small pieces.
const QByteArray audio = QByteArray("ID3 episode audio ").repeated(4000);

class PodcastServiceDownloadTest : public ::testing::Test
{
protected:
    PodcastEpisode episode(const QString& path = "/audio/ep1.mp3") const
    {
        return {"Ep. 1: Start", server.url(path), 60.0, std::nullopt};
    }
    // Nothing in the fixture creates this folder, so a first download has to make it.
    QUrl media() const { return QUrl::fromLocalFile(folder.filePath("Library/Media")); }
    // Blocks until the task is done and lets its error through as an exception.
    QUrl download(const PodcastEpisode& what)
    {
        return waitForTask(service.downloadAudio(what, "1000", media(),
                                                 [this](const WorkProgress& progress) { record(progress); },
                                                 {}));
    }
    // Only the service's own error type is caught, so any other exception fails the test.
    PodcastServiceError failure(const PodcastEpisode& what)
    {
        try {
            download(what);
        } catch (const PodcastServiceError& error) {
            return error;
        }
        ADD_FAILURE() << "the download did not fail";
        // Reached only after the failure has been noted. It merely gives the caller a value to go
        // on with.
        return PodcastServiceError::downloadFailed("none");
    }
    static QByteArray read(const QUrl& file) { return readFile(file.toLocalFile()); }
    // Hidden files are listed too, so a leftover partial file under a dot name would be noticed.
    QStringList mediaFiles() const { return QDir(media().toLocalFile()).entryList(QDir::Files | QDir::Hidden); }

    // Appends to both lists at once, so the same index in each belongs to the same report.
    void record(const WorkProgress& progress)
    {
        reports.append(progress.fraction);
        statuses.append(progress.status);
    }

    QTemporaryDir folder;
    LoopbackHttpServer server;
    PodcastService service;
    QList<std::optional<double>> reports; // the fraction of each report
    QList<std::optional<QString>> statuses;
};

TEST_F(PodcastServiceDownloadTest, WithATotalSizeReportsFractionsUpToTheWhole)
{
    server.enqueue(HttpResponse::withStatus(200, audio).withHeader("Content-Type", "audio/mpeg"));
    const QUrl file = download(episode());
    EXPECT_EQ(file.toLocalFile(), media().toLocalFile() + "/Ep. 1- Start [1000].mp3");
    EXPECT_EQ(read(file), audio);
    EXPECT_EQ(mediaFiles(), QStringList{"Ep. 1- Start [1000].mp3"});
    ASSERT_FALSE(reports.isEmpty());
    for (const std::optional<double>& fraction : reports) {
        // Stops the test at a report without a fraction, since the next lines dereference it.
        ASSERT_TRUE(fraction.has_value());
        EXPECT_GE(*fraction, 0.0);
        EXPECT_LE(*fraction, 1.0);
    }
    EXPECT_DOUBLE_EQ(*reports.last(), 1.0);
    // No range header means the whole file was asked for.
    EXPECT_TRUE(server.requests().at(0).header("range").isEmpty());
}

TEST_F(PodcastServiceDownloadTest, WithoutATotalSizeReportsNoFraction)
{
    // Chunks without a length, trickling until the client has reported progress
    // (the network library reports at most every 150 ms); then the rest.
    server.enqueue(HttpResponse::stream("audio/mpeg"));
    // The task is not awaited yet, because the test has to feed it the body first.
    auto task = service.downloadAudio(episode(), "1000", media(),
                                      [this](const WorkProgress& progress) { record(progress); }, {});
    ASSERT_TRUE(server.waitForRequests(1));
    qsizetype sent = 0;
    // Sends 500 bytes about every 20 ms, so the first report is due after roughly eight chunks.
    // The bound ends the loop at 71500 of the 72000 bytes at the latest, so there is a remainder
    // to send afterwards.
    while (reports.isEmpty() && sent + 500 < audio.size()) {
        server.sendChunk(0, audio.mid(sent, 500));
        sent += 500;
        // Runs the event loop, without which neither the sending nor the reports would move on.
        QTest::qWait(20);
    }
    server.sendChunk(0, audio.mid(sent));
    server.finishResponse(0);
    EXPECT_EQ(read(waitForTask(task)), audio);
    // Only the transfer's end, when the size has become plain, may count as a fraction.
    ASSERT_GE(reports.size(), 2);
    // Stops one short of the end, as the last report has a rule of its own below.
    for (qsizetype i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_FALSE(reports[i].has_value()) << "report " << i;
        EXPECT_EQ(statuses[i], "Downloading…") << "report " << i;
    }
    // Accepts a last report with no fraction or with exactly 1.0, and nothing in between.
    EXPECT_EQ(reports.last().value_or(1.0), 1.0);
}

TEST_F(PodcastServiceDownloadTest, ASecondDownloadReplacesTheFirstAndLeavesNoPartialFile)
{
    server.enqueue(HttpResponse::withStatus(200, audio));
    server.enqueue(HttpResponse::withStatus(200, "shorter"));
    download(episode());
    // The stale partial file must be neither resumed, which a range header on the second request
    // would show, nor left behind.
    ASSERT_TRUE(writeFile(media().toLocalFile() + "/Ep. 1- Start [1000].mp3.part", "stale")); // an interrupted run
    const QUrl file = download(episode());
    // The second body is far shorter than the first, so remains of the old content would show up
    // after it.
    EXPECT_EQ(read(file), "shorter");
    EXPECT_TRUE(server.requests().at(1).header("range").isEmpty());
    EXPECT_EQ(mediaFiles(), QStringList{"Ep. 1- Start [1000].mp3"});
}

// The file of the earlier download stays as it was: an item may still refer to it.
TEST_F(PodcastServiceDownloadTest, ARefusingStatusNamesItAndWritesNothing)
{
    // A good download comes first, so that there is a file which the refused one could damage.
    server.enqueue(HttpResponse::withStatus(200, audio));
    const QUrl earlier = download(episode());
    server.enqueue(HttpResponse::withStatus(404, "<html>not here</html>"));
    const PodcastServiceError error = failure(episode());
    EXPECT_EQ(error.kind(), PodcastServiceError::Case::downloadFailed);
    EXPECT_EQ(error.message().toStdString(), "Could not download the episode audio: HTTP 404");
    // The error page must not be stored under any name, not even a partial one.
    EXPECT_EQ(mediaFiles(), QStringList{"Ep. 1- Start [1000].mp3"}) << mediaFiles().join(", ").toStdString();
    EXPECT_EQ(read(earlier), audio);
}

TEST_F(PodcastServiceDownloadTest, OnlyWebAddressesAreFetched)
{
    // The file exists and can be read, so the refusal has to come from the kind of address and not
    // from a failed read.
    ASSERT_TRUE(writeFile(folder.filePath("secret.mp3"), "private"));
    PodcastEpisode local = episode();
    local.audioURL = QUrl::fromLocalFile(folder.filePath("secret.mp3"));
    const PodcastServiceError error = failure(local);
    EXPECT_EQ(error.kind(), PodcastServiceError::Case::downloadFailed);
    EXPECT_TRUE(mediaFiles().isEmpty());
    // The address is turned down before any request goes out.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(PodcastServiceDownloadTest, ABrokenConnectionIsADownloadFailure)
{
    HttpResponse open = HttpResponse::stream("audio/mpeg");
    // These 1000 bytes arrive before the break, so there is something that could be left on disk.
    open.chunks = {audio.left(1000)};
    server.enqueue(open);
    // The queued call puts the abort off until the server has returned from the signal that
    // announced the request, instead of cutting the connection while it is still handling it.
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, &server,
                     [this](int index) { QMetaObject::invokeMethod(&server, [this, index] { server.abortResponse(index); }, Qt::QueuedConnection); });
    const PodcastServiceError error = failure(episode());
    EXPECT_EQ(error.kind(), PodcastServiceError::Case::downloadFailed);
    // The wording comes from the network library, so only its presence is checked.
    EXPECT_FALSE(error.detail().isEmpty());
    EXPECT_TRUE(mediaFiles().isEmpty()) << mediaFiles().join(", ").toStdString();
}

} // namespace
