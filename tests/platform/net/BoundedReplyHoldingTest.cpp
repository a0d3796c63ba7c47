// A whole-answer reply over its size limit, sent as fast as loopback goes:
// the bytes held at any moment (the reply's buffer and the body taken so far)
// stay within the limit and one read buffer, whatever the body's framing.
#include "platform/net/BoundedReply.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestCaseName.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr qint64 limit = 1024 * 1024;
// Far more than the limit, and more than a choked progress signal lets pass.
constexpr qsizetype sentBytes = 64 * 1024 * 1024;

const QByteArray& megabyte()
{
    static const QByteArray bytes(1024 * 1024, 'x');
    return bytes;
}

HttpResponse chunkedBody()
{
    return HttpResponse::chunked(QList<QByteArray>(sentBytes / megabyte().size(), megabyte()),
                                 "application/json");
}

HttpResponse closeDelimitedBody()
{
    HttpResponse response = HttpResponse::withStatus(200, megabyte().repeated(sentBytes / megabyte().size()));
    response.closeDelimited = true;
    return response;
}

HttpResponse statedLengthBody()
{
    return HttpResponse::withStatus(200, megabyte().repeated(sentBytes / megabyte().size()));
}

struct FramingCase {
    const char* name;
    HttpResponse (*answer)();
};

class BoundedReplyHolding : public ::testing::TestWithParam<FramingCase>
{
protected:
    LoopbackHttpServer server;
    QNetworkAccessManager network;
};

TEST_P(BoundedReplyHolding, HoldsNoMoreThanTheLimitAndOneBuffer)
{
    server.enqueue(GetParam().answer());
    QNetworkReply* reply = network.get(QNetworkRequest(server.url("/list")));
    BoundedReply* bounds = nullptr;
    qint64 mostHeld = 0;
    // Connected first, so it sees each buffer before the bounds take it.
    const auto count = [&] { mostHeld = std::max(mostHeld, reply->bytesAvailable() + bounds->bytesTaken()); };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, count);
    bounds = BoundedReply::watch(*reply, {limit, std::chrono::minutes(5)});

    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 120'000));
    EXPECT_EQ(bounds->breach(), BoundedReply::Breach::tooLarge);
    EXPECT_LE(mostHeld, limit + BoundedReply::readBufferBytes);
    EXPECT_TRUE(bounds->takeBody().isEmpty());
    reply->deleteLater();
}

INSTANTIATE_TEST_SUITE_P(Framings, BoundedReplyHolding,
                         ::testing::Values(FramingCase{"chunked", chunkedBody},
                                           FramingCase{"close delimited", closeDelimitedBody},
                                           FramingCase{"stated length", statedLengthBody}),
                         [](const auto& info) { return testCaseName(info.param.name); });

TEST(BoundedReplyBody, AChunkedBodyWithinTheLimitIsWhole)
{
    LoopbackHttpServer server;
    QNetworkAccessManager network;
    QList<QByteArray> chunks;
    for (char c = 'a'; c <= 'p'; ++c)
        chunks.append(QByteArray(64 * 1024, c));
    server.enqueue(HttpResponse::chunked(chunks));
    QNetworkReply* reply = network.get(QNetworkRequest(server.url("/list")));
    BoundedReply* bounds = BoundedReply::watch(*reply, {limit, std::chrono::minutes(5)});

    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 60'000));
    EXPECT_EQ(bounds->breach(), BoundedReply::Breach::none);
    EXPECT_TRUE(bounds->takeBody() == chunks.join());
    reply->deleteLater();
}

} // namespace
