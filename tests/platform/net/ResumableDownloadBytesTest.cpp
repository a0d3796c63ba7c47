// Byte progress, the refusing status, the listed size and the part file's
// name of a resumable download.
#include "platform/net/ResumableDownload.h"
#include "support/FileContents.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// 5000 bytes; the Content-Range figures and the listed sizes below are worked out from this
// length.
const QByteArray content = QByteArray("0123456789").repeated(500);

class ResumableDownloadBytesTest : public ::testing::Test
{
protected:
    QString destination() const { return folder.filePath("file.bin"); }
    // Runs one download to its end and records each progress report in `reports`. The size rule is
    // the strict one, so an answer that states no size can pass only through `listedSize`.
    void fetch(std::optional<qint64> listedSize = std::nullopt)
    {
        waitForTask(ResumableDownload::fetchReportingBytes(
            network, server.url("/file.bin"), destination(),
            [this](qint64 received, std::optional<qint64> total) { reports.append({received, total}); }, {},
            {}, ResumableDownload::SizeRule::mustBeStated, listedSize));
    }
    // Turns a DownloadError into its message so that a case can compare text. An exception of
    // another type is not caught and fails the test.
    QString failureOfFetch(std::optional<qint64> listedSize)
    {
        try {
            fetch(listedSize);
        } catch (const DownloadError& error) {
            return error.message();
        }
        return "no error";
    }

    QTemporaryDir folder;
    LoopbackHttpServer server;
    QNetworkAccessManager network;
    // In order of arrival: bytes received so far, and the total if it is known.
    QList<QPair<qint64, std::optional<qint64>>> reports;
};

TEST_F(ResumableDownloadBytesTest, CountsTheResumedPartInBothFigures)
{
    // With 1000 bytes on disk the server sends only the other 4000, yet the last report must read
    // 5000 of 5000, not 4000 of 4000.
    ASSERT_TRUE(writeFile(ResumableDownload::partialPath(destination()), content.left(1000)));
    server.enqueue(HttpResponse::withStatus(206, content.mid(1000))
                       .withHeader("Content-Range", "bytes 1000-4999/5000"));
    fetch();
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().first, 5000);
    EXPECT_EQ(reports.last().second, std::optional<qint64>(5000));
    // The count starts from what the part file already holds, so no report may fall below 1000.
    for (const auto& report : reports)
        EXPECT_GE(report.first, 1000);
}

TEST_F(ResumableDownloadBytesTest, ARefusalCarriesItsStatus)
{
    server.enqueue(HttpResponse::withStatus(403, "denied"));
    try {
        fetch();
        // Reached only if fetch() returns normally; without it a download that wrongly succeeded
        // would skip the status check unnoticed.
        FAIL() << "the download did not fail";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.httpStatus(), 403);
    }
    EXPECT_FALSE(QFile::exists(destination()));
}

// One server answer set against the size that was known beforehand.
struct ListedSizeCase {
    const char* name;
    HttpResponse answer;
    qint64 listedSize;
    const char* failure; ///< part of the message; nullptr: the file arrives
};

class ResumableDownloadListedSize : public ResumableDownloadBytesTest,
                                    public ::testing::WithParamInterface<ListedSizeCase>
{
};

TEST_P(ResumableDownloadListedSize, TheFileMustHaveTheListedSize)
{
    server.enqueue(GetParam().answer);
    const QString message = failureOfFetch(GetParam().listedSize);
    if (!GetParam().failure) {
        EXPECT_EQ(message, "no error");
        EXPECT_EQ(readFile(destination()), content);
        return;
    }
    // Checks a fragment of the message, so its other wording may change.
    EXPECT_TRUE(message.contains(GetParam().failure)) << message.toStdString();
    EXPECT_FALSE(QFile::exists(destination()));
    // The part may remain, but never longer than the listed size. QFileInfo gives size 0 for a
    // missing file, so the check also holds when no part was kept.
    EXPECT_LE(QFileInfo(ResumableDownload::partialPath(destination())).size(), GetParam().listedSize);
}

// A stated size that differs from the listed one fails: 5000 against 4000. When chunked encoding
// states none, the listed size takes its place, and a body of exactly 5000 bytes passes although
// the rule demands a size. The last case sends 2000 + 3000 + 5000 bytes and must stop at the
// listed 5000.
INSTANTIATE_TEST_SUITE_P(
    Answers, ResumableDownloadListedSize,
    ::testing::Values(
        ListedSizeCase{"StatedAsListed", HttpResponse::withStatus(200, content), 5000, nullptr},
        ListedSizeCase{"StatedOtherwise", HttpResponse::withStatus(200, content), 4000, "4000 were listed"},
        ListedSizeCase{"UnstatedButListed", HttpResponse::chunked({content.left(2000), content.mid(2000)}), 5000,
                       nullptr},
        ListedSizeCase{"UnstatedAndLongerThanListed",
                       HttpResponse::chunked({content.left(2000), content.mid(2000), content}), 5000,
                       "more than the file's 5000 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResumableDownloadPartName, FitsTheNameLimitOnACharacterBoundary)
{
    const QString folder = "/library/Media/";
    const QString shortName = "episode [1].mp3";
    EXPECT_EQ(ResumableDownload::partialPath(folder + shortName), folder + shortName + ".part");

    // 82 three-byte characters and the tail: a name that fits, but not with ".part".
    const QString longTitle = QString(82, QChar(0x8A9E));
    // 82 characters of 3 bytes are 246, and the ASCII tail adds 8, which makes 254. Adding ".part"
    // would give 259, over the 255 bytes that common file systems allow for a name.
    const QString longName = longTitle + " [1].mp3";
    ASSERT_EQ(longName.toUtf8().size(), 254);
    const QString part = ResumableDownload::partialPath(folder + longName);
    const QString partName = QFileInfo(part).fileName();
    EXPECT_TRUE(part.startsWith(folder));
    EXPECT_TRUE(partName.endsWith(".part"));
    EXPECT_LE(partName.toUtf8().size(), 255);
    // At least 70 characters, or 210 bytes, of the title survive the shortening, so the part can
    // still be recognised.
    EXPECT_TRUE(partName.startsWith(QString(70, QChar(0x8A9E))));
    // A character cut in its middle would decode to a replacement character, and the round trip
    // would then give a different string.
    EXPECT_EQ(QString::fromUtf8(partName.toUtf8()), partName) << "no character is cut in two";
    // Both titles differ only behind the stretch that is cut off, so the shortened name needs
    // something derived from the full name. That must also be the same on each call, or a later
    // run could not resume.
    const QString otherPart = ResumableDownload::partialPath(folder + longTitle + " [2].mp3");
    EXPECT_NE(part, otherPart) << "names that begin alike keep apart";
    EXPECT_EQ(ResumableDownload::partialPath(folder + longName), part) << "the same name finds its part again";
}

TEST_F(ResumableDownloadBytesTest, ALongNameIsDownloaded)
{
    const QString name = QString(82, QChar(0x8A9E)) + " [1].mp3";
    ASSERT_EQ(name.toUtf8().size(), 254);
    server.enqueue(HttpResponse::withStatus(200, content));
    // Only the part's name has to be shortened; the finished file keeps its full 254 bytes.
    const QString target = folder.filePath(name);
    waitForTask(ResumableDownload::fetchReportingBytes(network, server.url("/file.bin"), target, {}, {}));
    EXPECT_EQ(readFile(target), content);
}

} // namespace
