/*
 * Runs ResumableDownload against a loopback server and checks the files it leaves and the requests
 * it sends. Bytes collect in a ".part" file beside the destination, and a later fetch asks for the
 * remainder with a Range header. Tests either install a handler that answers requests or stream
 * chunks by hand, then compare what is on disk. Cancelling keeps the part, while success leaves
 * only the finished file.
 */
#include "platform/CancellationError.h"
#include "platform/ResumableDownload.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitForTask.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// 36 × 100 = 3600 bytes.
const QByteArray content = QByteArray("0123456789abcdefghijklmnopqrstuvwxyz").repeated(100);

class ResumableDownloadTest : public ::testing::Test
{
protected:
    // The fixture does not create "models", so a test that plants a part makes the folder first,
    // and the plain download has to manage without it.
    QString destination() const { return folder.filePath("models/file.bin"); }
    // A file that cannot be opened reads as empty, so comparing with non-empty content also proves
    // that it exists.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void fetch(std::stop_token token = {})
    {
        waitForTask(ResumableDownload::fetch(network, server.url("/file.bin"), destination(),
                                             [this](double fraction) { fractions.append(fraction); }, token));
    }
    // Serves `content`, honouring a Range request with 206.
    void serveWithRanges()
    {
        server.setHandler([](const HttpRequest& request) {
            const QByteArray range = request.header("range");
            if (range.startsWith("bytes=")) {
                // In "bytes=1000-" the dash is at index 10, so mid(6, 4) yields 1000. The answer
                // is then the content from byte 1000 with "bytes 1000-3599/3600". An end given in
                // the range is ignored.
                const qsizetype from = range.mid(6, range.indexOf('-') - 6).toLongLong();
                return HttpResponse::withStatus(206, content.mid(from))
                    .withHeader("Content-Range", "bytes " + QByteArray::number(from) + "-"
                                    + QByteArray::number(content.size() - 1) + "/" + QByteArray::number(content.size()));
            }
            return HttpResponse::withStatus(200, content);
        });
    }

    QTemporaryDir folder;
    LoopbackHttpServer server;
    QNetworkAccessManager network;
    QList<double> fractions;
};

TEST_F(ResumableDownloadTest, DownloadsWholeFilesIntoPlace)
{
    serveWithRanges();
    fetch();
    EXPECT_EQ(read(destination()), content);
    EXPECT_FALSE(QFile::exists(destination() + ".part"));
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_EQ(fractions.last(), 1.0);
    // With no part on disk the request must not carry a Range header.
    EXPECT_TRUE(server.requests().at(0).header("range").isEmpty());
}

TEST_F(ResumableDownloadTest, ContinuesAPartialFileWithARangeRequest)
{
    serveWithRanges();
    QDir().mkpath(folder.filePath("models"));
    QFile part(destination() + ".part");
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(content.left(1000));
    // Closing flushes the 1000 bytes, so the fetch finds the full length on disk and asks for
    // "bytes=1000-".
    part.close();
    fetch();
    EXPECT_EQ(server.requests().at(0).header("range"), "bytes=1000-");
    EXPECT_EQ(read(destination()), content);
}

TEST_F(ResumableDownloadTest, AServerThatIgnoresTheRangeStartsOver)
{
    // Status 200 means that the whole body follows. Appending it to the part would leave the 30
    // stale bytes in front of the content.
    server.setHandler([](const HttpRequest&) { return HttpResponse::withStatus(200, content); });
    QDir().mkpath(folder.filePath("models"));
    QFile part(destination() + ".part");
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("stale bytes of another version");
    part.close();
    fetch();
    EXPECT_EQ(read(destination()), content);
}

TEST_F(ResumableDownloadTest, AnErrorStatusFailsAndLeavesNoFile)
{
    server.setHandler([](const HttpRequest&) { return HttpResponse::withStatus(404, "not here"); });
    try {
        fetch();
        FAIL() << "expected a download error";
    } catch (const DownloadError& error) {
        EXPECT_TRUE(error.message().contains("404"));
    }
    EXPECT_FALSE(QFile::exists(destination()));
}

TEST_F(ResumableDownloadTest, CancellingKeepsThePartForLater)
{
    // The streamed response stays open after its headers, so the download is still running when
    // the stop is requested.
    server.enqueue(HttpResponse::stream("application/octet-stream"));
    std::stop_source stop;
    auto task = ResumableDownload::fetch(network, server.url("/file.bin"), destination(), {}, stop.get_token());
    ASSERT_TRUE(server.waitForRequests(1));
    server.sendChunk(0, content.left(500));
    // Waits until the chunk has reached the disk; stopping sooner could leave fewer than 500 bytes
    // and make the last check depend on timing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(destination() + ".part").size() == 500; }));
    stop.request_stop();
    // The cancellation comes out as an exception when the task is awaited, not from request_stop.
    EXPECT_THROW(waitForTask(task), CancellationError);
    EXPECT_FALSE(QFile::exists(destination()));
    EXPECT_EQ(read(destination() + ".part"), content.left(500));
}

} // namespace
