// A stream of lines within its limits, against loopback servers that send one
// endless line, an endless body, or hold the reply open: each ends with an
// error said in words, holding no more than its limits.
#include "platform/net/HttpLineStream.h"

#include "platform/net/HttpTransferError.h"
#include "platform/tasks/TaskHandle.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestCaseName.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The tests add this to the longest line when they bound the bytes received, as that much may have
// arrived beyond the line being joined.
constexpr qint64 readBuffer = 256 * 1024; // what the reply may hold unread

// What one read came to. `error` stays empty if the stream ended normally, and `mostHeld` is
// sampled only after a line is handed out, so it stays 0 when no line completes.
struct Ending {
    std::optional<HttpTransferError> error;
    qint64 received = 0;
    qsizetype mostHeld = 0;
    int lines = 0;
};

class HttpLineStreamLimits : public ::testing::Test
{
protected:
    // Reads every line of the reply to GET "/events" within `limits`.
    Ending readAll(HttpLineStream::Limits limits)
    {
        // The task writes into this local by reference, so it has to be finished before the
        // function returns.
        Ending ending;
        auto task = TaskHandle::start([&](std::stop_token token) -> QCoro::Task<> {
            // Declared outside the try block so that bytesReceived() can still be asked after a
            // limit has ended the stream.
            HttpLineStream stream(network, QNetworkRequest(server.url("/events")), "GET", {}, token, limits);
            try {
                co_await stream.waitForHead();
                while (co_await stream.nextLine()) {
                    ++ending.lines;
                    ending.mostHeld = std::max(ending.mostHeld, stream.bytesHeld());
                }
            } catch (const HttpTransferError& error) {
                // Only transfer errors are kept. Any other exception leaves `error` empty, which
                // the tests notice when they assert it.
                ending.error = error;
            }
            ending.received = stream.bytesReceived();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
        return ending;
    }

    LoopbackHttpServer server;
    QNetworkAccessManager network;
};

TEST_F(HttpLineStreamLimits, AnEndlessLineEndsAtTheLongestLine)
{
    // Each piece is 16390 bytes without a line end, so the fourth brings the line to 65560 bytes,
    // past the limit of 65536.
    server.enqueue(HttpResponse::drip("data: " + QByteArray(16 * 1024, 'a'), 1ms, "text/event-stream"));
    const Ending ending = readAll({.longestLine = 64 * 1024});
    ASSERT_TRUE(ending.error);
    EXPECT_EQ(ending.error->kind(), HttpTransferError::Kind::tooLarge);
    EXPECT_EQ(ending.error->message(), "The server sent a line longer than 64 KB.");
    EXPECT_LE(ending.received, 64 * 1024 + readBuffer);
    EXPECT_EQ(ending.lines, 0);
}

TEST_F(HttpLineStreamLimits, AnEndlessBodyOfShortLinesEndsAtTheCeiling)
{
    // Each piece is 1002 bytes: a line of 1000 and a blank one, so the line limit is never near.
    // The ceiling of 524288 bytes is passed within the 524th piece.
    server.enqueue(HttpResponse::drip(QByteArray(1000, 'a') + "\n\n", 1ms, "text/event-stream"));
    const Ending ending = readAll({.maximumBytes = 512 * 1024});
    ASSERT_TRUE(ending.error);
    EXPECT_EQ(ending.error->kind(), HttpTransferError::Kind::tooLarge);
    EXPECT_EQ(ending.error->message(), "The server sent more than 512 KB.");
    // No read buffer is added here: unlike the longest line, the ceiling bounds the received bytes
    // themselves.
    EXPECT_LE(ending.received, 512 * 1024);
    EXPECT_GT(ending.lines, 0);
    EXPECT_LE(ending.mostHeld, readBuffer);
}

// The server holds the reply open and sends a line now and then: only the
// deadline ends it.
TEST_F(HttpLineStreamLimits, AReplyThatNeverEndsEndsAtTheDeadline)
{
    // About fifteen short, complete lines fit into 300 ms, so neither the line limit nor the size
    // limit comes into play.
    server.enqueue(HttpResponse::drip(": ping\n", 20ms, "text/event-stream"));
    const Ending ending = readAll({.deadline = 300ms});
    ASSERT_TRUE(ending.error);
    EXPECT_EQ(ending.error->kind(), HttpTransferError::Kind::timedOut);
    EXPECT_EQ(ending.error->message(), "The server did not finish within 0.3 seconds.");
}

TEST_F(HttpLineStreamLimits, TheDefaultLimitsHoldAnEndlessLine)
{
    // Sixteen pieces make exactly 1 MB without a line end, and the next one goes over the default
    // longest line.
    server.enqueue(HttpResponse::drip(QByteArray(64 * 1024, 'a'), 1ms, "text/event-stream"));
    const Ending ending = readAll({});
    ASSERT_TRUE(ending.error);
    EXPECT_EQ(ending.error->message(), "The server sent a line longer than 1 MB.");
    EXPECT_LE(ending.received, 1024 * 1024 + readBuffer);
}

// `cut` tells a text that was shortened from one that happens to fill the size exactly.
struct BodyCase {
    const char* name;
    HttpResponse answer;
    QByteArray text;
    bool cut;
};

class HttpLineStreamRestOfBody : public HttpLineStreamLimits, public ::testing::WithParamInterface<BodyCase>
{};

TEST_P(HttpLineStreamRestOfBody, ReadsAtMostWhatWasAskedFor)
{
    server.enqueue(GetParam().answer);
    HttpLineStream::BodyText body;
    auto task = TaskHandle::start([&](std::stop_token token) -> QCoro::Task<> {
        HttpLineStream stream(network, QNetworkRequest(server.url("/events")), "GET", {}, token);
        co_await stream.waitForHead();
        body = co_await stream.restOfBody(10);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return task->isFinished(); }, 60'000));
    // Stopping at the asked size is a normal result, not a transfer error, even when the server
    // would go on sending.
    ASSERT_FALSE(task->error());
    EXPECT_EQ(body.text, GetParam().text);
    EXPECT_EQ(body.cut, GetParam().cut);
}

// Line ends are dropped and nothing is put in their place, so "up" and "stream" become "upstream".
// Ten bytes of ten are not cut. From the endless "abc" lines come three whole lines, 9 bytes, and
// one "a" of the fourth. The last body has no line end at all, so the cut must not wait for one.
INSTANTIATE_TEST_SUITE_P(
    Bodies, HttpLineStreamRestOfBody,
    ::testing::Values(
        BodyCase{"short lines joined", HttpResponse::withStatus(500, "up\r\nstream\n"), "upstream", false},
        BodyCase{"exactly the size", HttpResponse::withStatus(500, "0123456789"), "0123456789", false},
        BodyCase{"endless lines", HttpResponse::drip("abc\n", 1ms, "text/plain"), "abcabcabca", true},
        BodyCase{"one endless line", HttpResponse::drip(QByteArray(4096, 'z'), 1ms, "text/plain"),
                 QByteArray(10, 'z'), true}),
    [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
