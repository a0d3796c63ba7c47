/*
 * Checks the scripted server that the other network tests lean on, using a plain
 * QNetworkAccessManager as the client. Server and client share one thread, so each test sets up
 * the answer, sends the request and then runs the event loop until the reply has finished or a
 * state is reached. Answers come from the queue first, then from a handler, and otherwise as a
 * 404. Held responses are addressed by index, and a test may touch one only after its request has
 * arrived.
 */
#include "support/LoopbackHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class LoopbackHttpServerTest : public ::testing::Test
{
protected:
    // The caller owns the reply, which therefore goes away at the end of the test body, before the
    // fixture's manager.
    std::unique_ptr<QNetworkReply> get(const QString& path)
    {
        return std::unique_ptr<QNetworkReply>(network.get(QNetworkRequest(server.url(path))));
    }
    static bool finish(QNetworkReply* reply)
    {
        // The limit of 60 seconds turns a reply that never ends into a failed assertion instead of
        // a hanging test.
        return QTest::qWaitFor([reply] { return reply->isFinished(); }, 60'000);
    }

    LoopbackHttpServer server;
    QNetworkAccessManager network;
};

TEST_F(LoopbackHttpServerTest, RecordsTheRequestAndAnswersInOrder)
{
    server.enqueue(HttpResponse::json(R"({"first":true})").withHeader("X-Extra", "yes"));
    server.enqueue(HttpResponse::withStatus(500, "broken"));

    QNetworkRequest request(server.url("/api/items?name=a%20b&n=2"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "Bearer token");
    std::unique_ptr<QNetworkReply> first(network.post(request, QByteArray(R"({"x":1})")));
    ASSERT_TRUE(finish(first.get()));
    EXPECT_EQ(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(first->rawHeader("x-extra"), "yes");
    EXPECT_EQ(first->readAll(), R"({"first":true})");

    const std::unique_ptr<QNetworkReply> second = get("/next");
    ASSERT_TRUE(finish(second.get()));
    EXPECT_EQ(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);
    EXPECT_EQ(second->readAll(), "broken");

    // Both queued answers are used up and no handler is set, so the server falls back to 404
    // instead of leaving the client waiting.
    const std::unique_ptr<QNetworkReply> third = get("/unscripted");
    ASSERT_TRUE(finish(third.get()));
    EXPECT_EQ(third->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

    const QList<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "POST");
    // The path is recorded as it was sent, with "%20" still encoded, while queryItems() decodes it
    // to "a b".
    EXPECT_EQ(requests[0].path, "/api/items?name=a%20b&n=2");
    EXPECT_EQ(requests[0].pathOnly(), "/api/items");
    EXPECT_EQ(requests[0].queryItems(), (QList<QPair<QString, QString>>{{"name", "a b"}, {"n", "2"}}));
    // Header names are looked up without regard to case, as HTTP asks.
    EXPECT_EQ(requests[0].header("AUTHORIZATION"), "Bearer token");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"x":1})");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_TRUE(requests[1].body.isEmpty());
}

TEST_F(LoopbackHttpServerTest, AHandlerAnswersWhatIsNotQueued)
{
    // The handler sees the recorded request, so the answer can depend on it. Nothing is queued
    // here, which is why it gets its turn.
    server.setHandler([](const HttpRequest& request) {
        return HttpResponse::text("you asked for " + request.path);
    });
    const std::unique_ptr<QNetworkReply> reply = get("/thing");
    ASSERT_TRUE(finish(reply.get()));
    EXPECT_EQ(reply->readAll(), "you asked for /thing");
}

TEST_F(LoopbackHttpServerTest, SendsChunkedBodies)
{
    server.enqueue(HttpResponse::chunked({"data: one\n\n", "data: two\n\n", "data: [DONE]\n\n"}, "text/event-stream"));
    const std::unique_ptr<QNetworkReply> reply = get("/stream");
    ASSERT_TRUE(finish(reply.get()));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    // The client takes the chunk framing off, so the pieces read as one body with nothing between
    // them.
    EXPECT_EQ(reply->readAll(), "data: one\n\ndata: two\n\ndata: [DONE]\n\n");
}

TEST_F(LoopbackHttpServerTest, AHeldResponseStreamsWhatTheTestSends)
{
    server.enqueue(HttpResponse::stream());
    const std::unique_ptr<QNetworkReply> reply = get("/live");
    // The response with index 0 exists only once the request has arrived, so sending a chunk has
    // to wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openResponseCount() == 1; }, 60'000));

    QByteArray received;
    // Connected before the first chunk is sent, so no arrival is missed.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    server.sendChunk(0, "first part ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received == "first part "; }, 60'000));
    EXPECT_FALSE(reply->isFinished());

    server.sendChunk(0, "second part");
    server.finishResponse(0);
    ASSERT_TRUE(finish(reply.get()));
    // Collects what the slot has not yet read by the time the reply finishes; if nothing is left,
    // it adds nothing.
    received += reply->readAll();
    EXPECT_EQ(received, "first part second part");
    EXPECT_EQ(server.openResponseCount(), 0);
}

TEST_F(LoopbackHttpServerTest, AnAbortedResponseEndsInAnError)
{
    server.enqueue(HttpResponse::stream());
    const std::unique_ptr<QNetworkReply> reply = get("/live");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openResponseCount() == 1; }, 60'000));
    // Data goes out first, so the abort cuts a body that has already begun.
    server.sendChunk(0, "partial");
    server.abortResponse(0);
    ASSERT_TRUE(finish(reply.get()));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
}

TEST_F(LoopbackHttpServerTest, AnswersHeadWithHeadersOnly)
{
    server.enqueue(HttpResponse::text("0123456789"));
    std::unique_ptr<QNetworkReply> reply(network.head(QNetworkRequest(server.url("/file"))));
    ASSERT_TRUE(finish(reply.get()));
    // The length is that of the ten-byte body a GET would have brought, although no body follows.
    EXPECT_EQ(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 10);
    EXPECT_TRUE(reply->readAll().isEmpty());
}

} // namespace
