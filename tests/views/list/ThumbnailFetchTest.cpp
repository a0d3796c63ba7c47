// Remote thumbnails from loopback servers that send a picture, an endless
// body or a drip: a picture arrives, decoded off the main thread and no larger
// than a row needs; the others end in words and hold no image.
#include "views/list/ThumbnailLoader.h"

#include "support/LoopbackHttpServer.h"
#include "support/TestCaseName.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// One flat colour survives both PNG, which is lossless, and scaling, so a test can compare a
// single pixel exactly.
QByteArray png(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The expected messages in the failure table spell out these numbers: 64 * 1024 bytes reads as 64
// KB and 300 ms as 0.3 seconds. Changing a limit here means changing those texts too.
ThumbnailLoader::Limits smallLimits()
{
    return {.reply = {64 * 1024, 300ms}, .largestSide = 320};
}

struct FailedFetch {
    const char* name;
    HttpResponse answer;
    const char* reason;
};

class ThumbnailFetchFailure : public ::testing::TestWithParam<FailedFetch>
{
protected:
    LoopbackHttpServer server;
};

// Waits for the failure signal first, then checks that the callback never ran and that nothing was
// cached for the address.
TEST_P(ThumbnailFetchFailure, EndsInWordsWithoutAnImage)
{
    server.enqueue(GetParam().answer);
    ThumbnailLoader loader(smallLimits());
    QSignalSpy failed(&loader, &ThumbnailLoader::failed);
    bool delivered = false;
    QObject receiver;
    const QUrl url = server.url("/thumb.jpg");

    loader.load(url, &receiver, [&delivered](const QImage&) { delivered = true; });

    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, 60'000));
    EXPECT_EQ(failed.at(0).at(0).toUrl(), url);
    EXPECT_EQ(failed.at(0).at(1).toString().toStdString(), GetParam().reason);
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(loader.cached(url));
}

// Four chunks of 16 KB make exactly 64 KB, so the endless body breaks the size limit with its
// fifth; the stated body is over by one byte. The drip sends one byte every 20 ms, far too little
// to reach the size limit, so it runs into the time limit instead. The names contain spaces, which
// test names may not, hence testCaseName.
INSTANTIATE_TEST_SUITE_P(
    Answers, ThumbnailFetchFailure,
    ::testing::Values(
        FailedFetch{"endless body", HttpResponse::drip(QByteArray(16 * 1024, 'p'), 1ms, "image/jpeg"),
                    "the server sent more than 64 KB."},
        FailedFetch{"stated body over the size", HttpResponse::withStatus(200, QByteArray(64 * 1024 + 1, 'p')),
                    "the server sent more than 64 KB."},
        FailedFetch{"drip", HttpResponse::drip("p", 20ms, "image/jpeg"),
                    "the server did not finish within 0.3 seconds."},
        FailedFetch{"not found", HttpResponse::withStatus(404, "gone"), "the server answered HTTP 404."},
        FailedFetch{"not a picture", HttpResponse::withStatus(200, "<html>"), "the picture could not be decoded."}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(ThumbnailFetch, APictureArrivesNoLargerThanARowNeeds)
{
    LoopbackHttpServer server;
    server.enqueue(HttpResponse::withStatus(200, png(1280, 720)).withHeader("Content-Type", "image/png"));
    ThumbnailLoader loader(smallLimits());
    QObject receiver;
    std::optional<QImage> image;
    const QUrl url = server.url("/maxres.png");

    loader.load(url, &receiver, [&image](const QImage& arrived) { image = arrived; });

    ASSERT_TRUE(QTest::qWaitFor([&] { return image.has_value(); }, 60'000));
    // The longer side shrinks from 1280 to 320, a factor of 4, and the height follows from 720 to
    // 180, so the proportions hold.
    EXPECT_EQ(image->size(), QSize(320, 180));
    EXPECT_EQ(image->pixel(10, 10), QColor(Qt::darkCyan).rgb());
    ASSERT_TRUE(loader.cached(url));
}

} // namespace
