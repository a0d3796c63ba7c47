// Byte progress and the refusing status of a resumable download.
#include "platform/ResumableDownload.h"
#include "support/FileContents.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// 10 × 500 = 5000 bytes, the total that the Content-Range header and the checks below rely on.
const QByteArray content = QByteArray("0123456789").repeated(500);

class ResumableDownloadBytesTest : public ::testing::Test
{
protected:
    QString destination() const { return folder.filePath("file.bin"); }
    // Waits until the download ends, so the reports are complete on return; a failed download
    // throws out of here.
    void fetch()
    {
        waitForTask(ResumableDownload::fetchReportingBytes(
            network, server.url("/file.bin"), destination(),
            [this](qint64 received, std::optional<qint64> total) { reports.append({received, total}); }, {}));
    }

    QTemporaryDir folder;
    LoopbackHttpServer server;
    QNetworkAccessManager network;
    QList<QPair<qint64, std::optional<qint64>>> reports;
};

TEST_F(ResumableDownloadBytesTest, CountsTheResumedPartInBothFigures)
{
    // With 1000 bytes already on disk the server sends only the other 4000. Counting this transfer
    // alone would end at 4000 instead of 5000.
    ASSERT_TRUE(writeFile(ResumableDownload::partialPath(destination()), content.left(1000)));
    server.enqueue(HttpResponse::withStatus(206, content.mid(1000))
                       .withHeader("Content-Range", "bytes 1000-4999/5000"));
    fetch();
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().first, 5000);
    EXPECT_EQ(reports.last().second, std::optional<qint64>(5000));
    // Progress never falls below the part already held, so a resumed download does not appear to
    // start again from zero.
    for (const auto& report : reports)
        EXPECT_GE(report.first, 1000);
}

TEST_F(ResumableDownloadBytesTest, ARefusalCarriesItsStatus)
{
    server.enqueue(HttpResponse::withStatus(403, "denied"));
    try {
        fetch();
        // Reached only if no exception came; FAIL then leaves the test at once.
        FAIL() << "the download did not fail";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.httpStatus(), 403);
    }
    EXPECT_FALSE(QFile::exists(destination()));
}

} // namespace
