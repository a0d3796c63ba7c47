// Downloads against servers that never stop, trickle, or send more than the
// disk holds: each ends with a clear failure and the disk keeps its room.
#include "platform/files/DiskSpace.h"
#include "platform/net/ReplyGuard.h"
#include "platform/net/ResumableDownload.h"
#include "platform/tasks/CancellationError.h"
#include "platform/tasks/DurationText.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace std::chrono_literals;
using ResumableDownload::Limits;
using ResumableDownload::SizeRule;

constexpr qint64 megabyte = 1024 * 1024;

// An endless body of unstated size, as fast as loopback goes.
HttpResponse endlessBody()
{
    return HttpResponse::drip(QByteArray(64 * 1024, 'a'), 1ms, "audio/mpeg");
}

class ResumableDownloadLimitsTest : public ::testing::Test
{
protected:
    QString destination() const { return folder.filePath("Media/episode.mp3"); }
    QString part() const { return ResumableDownload::partialPath(destination()); }
    qint64 partSize() const { return QFileInfo(part()).size(); }

    // The message of the DownloadError that the download threw. A download
    // that has not ended after 20 seconds is cancelled: only a hang gets there.
    std::string failureOfFetch(Limits limits, SizeRule sizeRule = SizeRule::mayBeUnstated,
                           const QString& target = {})
    {
        std::stop_source stop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&stop] { stop.request_stop(); });
        guard.start(20s);
        try {
            waitForTask(ResumableDownload::fetchReportingBytes(network, server.url("/episode.mp3"),
                                                               target.isEmpty() ? destination() : target, {},
                                                               stop.get_token(), std::move(limits), sizeRule));
        } catch (const DownloadError& error) {
            return error.what();
        } catch (const CancellationError&) {
            return "still running after 20 seconds";
        }
        return "no error";
    }

    QTemporaryDir folder;
    LoopbackHttpServer server;
    QNetworkAccessManager network;
};

TEST_F(ResumableDownloadLimitsTest, AServerThatTricklesBelowTheFloorIsStopped)
{
    // One byte every 50 ms keeps the silence rule content, but brings far
    // fewer than a kilobyte in any 300 ms.
    server.enqueue(HttpResponse::drip("x", 50ms, "audio/mpeg"));
    const std::string message = failureOfFetch({.floorBytes = 1024, .floorWindow = 300ms});
    EXPECT_EQ(message, "The download was too slow: less than 1 KB arrived in 0.3 seconds.");
}

// A server that never fails a window's floor, on and on: the average it
// must keep up rises with the time run. The test moves the clock an hour on
// once the request is in, instead of waiting for it.
TEST_F(ResumableDownloadLimitsTest, ADripThatKeepsTheWindowFloorEndsWhenItsAverageFallsBehind)
{
    server.enqueue(HttpResponse::drip(QByteArray(100, 'x'), 10ms, "audio/mpeg"));
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::make_shared<std::chrono::steady_clock::duration>(0);
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, [elapsed] { *elapsed = std::chrono::hours(1); });
    const Limits limits{.floorBytes = 0, .floorWindow = 50ms, .clock = [start, elapsed] { return start + *elapsed; }};

    const QString message = QString::fromStdString(failureOfFetch(limits));

    EXPECT_TRUE(message.startsWith("The download was too slow: in 1 hour only ")) << message.toStdString();
    EXPECT_TRUE(message.endsWith(" arrived, and a transfer that has run this long must bring at least 210.9 MB."))
        << message.toStdString();
    EXPECT_LT(partSize(), 1024 * 1024);
}

TEST(ReplyGuardText, SaysDurationsInTheirLargestUnits)
{
    EXPECT_EQ(DurationText::of(300ms), "0.3 seconds");
    EXPECT_EQ(DurationText::of(1s), "1 second");
    EXPECT_EQ(DurationText::of(60s), "1 minute");
    EXPECT_EQ(DurationText::of(5min), "5 minutes");
    EXPECT_EQ(DurationText::of(2h), "2 hours");
    EXPECT_EQ(DurationText::of(std::chrono::minutes(90)), "1 hour 30 minutes");
}

TEST_F(ResumableDownloadLimitsTest, AnUnstatedSizeEndsAtTheCeiling)
{
    server.enqueue(endlessBody());
    const std::string message = failureOfFetch({.unstatedCeiling = 4 * megabyte});
    EXPECT_EQ(message, "The server sent more than 4 MB without stating the file's size.");
    EXPECT_LE(partSize(), 4 * megabyte);
}

// A disk of 8 MB as the free-space probe sees it: what the part file takes
// is gone from it.
TEST_F(ResumableDownloadLimitsTest, WritingStopsWhileTheMarginIsStillFree)
{
    server.enqueue(endlessBody());
    const auto freeSpace = [this](const QString&) -> std::optional<qint64> { return 8 * megabyte - partSize(); };
    const std::string message = failureOfFetch({.spaceMargin = 2 * megabyte, .freeSpace = freeSpace});
    EXPECT_EQ(message, DiskSpace::fullSentence(folder.filePath("Media")).toStdString());
    EXPECT_LE(partSize(), 6 * megabyte);
    EXPECT_GT(partSize(), 0);
}

TEST_F(ResumableDownloadLimitsTest, AStatedSizeWithoutRoomFailsBeforeTheFirstByte)
{
    server.enqueue(HttpResponse::withStatus(200, QByteArray(3 * megabyte, 'a')));
    const auto freeSpace = [](const QString&) -> std::optional<qint64> { return 4 * megabyte; };
    const std::string message = failureOfFetch({.spaceMargin = 2 * megabyte, .freeSpace = freeSpace});
    EXPECT_EQ(message, QStringLiteral("The disk that holds %1 has no room for the file: it needs 3 MB and 4 MB "
                                      "are free.")
                           .arg(folder.filePath("Media"))
                           .toStdString());
    EXPECT_EQ(partSize(), 0);
    EXPECT_FALSE(QFile::exists(destination()));
}

// /dev/full fails every write as a full disk does, for any user.
TEST_F(ResumableDownloadLimitsTest, AFailedWriteToAFullDiskSaysSoAndWhere)
{
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "this system has no /dev/full to stand for a full disk";
    const QString target = folder.filePath("full/episode.mp3");
    ASSERT_TRUE(QDir().mkpath(folder.filePath("full")));
    ASSERT_TRUE(QFile::link("/dev/full", ResumableDownload::partialPath(target)));
    server.enqueue(HttpResponse::withStatus(200, QByteArray(64 * 1024, 'a')));
    const std::string message = failureOfFetch({.freeSpace = [](const QString&) { return std::optional<qint64>(); }},
                                           SizeRule::mayBeUnstated, target);
    EXPECT_EQ(message, DiskSpace::fullSentence(folder.filePath("full")).toStdString());
}

// A real small disk: a tmpfs of 8 MB, which only root may mount.
class ResumableDownloadSmallDiskTest : public ResumableDownloadLimitsTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(mountPoint()));
        if (mount("tmpfs", QFile::encodeName(mountPoint()).constData(), "tmpfs", 0, "size=8m") != 0)
            GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                         << "); the free-space probe's test covers the check";
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted)
            umount2(QFile::encodeName(mountPoint()).constData(), MNT_DETACH);
    }
    QString mountPoint() const { return folder.filePath("disk"); }
    QString onDisk() const { return mountPoint() + "/Media/episode.mp3"; }

    bool mounted = false;
};

TEST_F(ResumableDownloadSmallDiskTest, AnEndlessBodyLeavesTheMarginFree)
{
    server.enqueue(endlessBody());
    const std::string message = failureOfFetch({.spaceMargin = 2 * megabyte}, SizeRule::mayBeUnstated, onDisk());
    EXPECT_EQ(message, DiskSpace::fullSentence(mountPoint() + "/Media").toStdString());
    const std::optional<qint64> left = DiskSpace::available(mountPoint());
    ASSERT_TRUE(left);
    EXPECT_GE(*left, 2 * megabyte - 64 * 1024);
}

TEST_F(ResumableDownloadSmallDiskTest, WithoutAMarginAFullDiskIsSaidInWords)
{
    server.enqueue(endlessBody());
    const Limits noCheck{.freeSpace = [](const QString&) { return std::optional<qint64>(); }};
    const std::string message = failureOfFetch(noCheck, SizeRule::mayBeUnstated, onDisk());
    EXPECT_EQ(message, DiskSpace::fullSentence(mountPoint() + "/Media").toStdString());
}

} // namespace
