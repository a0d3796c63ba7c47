/*
 * Checks the lines HttpLineStream hands out, the head it reports and the error that ends it,
 * mostly against a loopback server. The fixture's read() starts a task that waits for the head and
 * then pulls lines into `outcome`, while the test steers the server and waits with finish(). An
 * exception stays in the task until errorOf() fetches it, so lines that arrived before a failure
 * can still be compared. The last suite swaps in a network manager of its own to play a reply that
 * ends too early without an error.
 */
#include "platform/net/HttpLineStream.h"

#include "platform/net/HttpTransferError.h"
#include "platform/tasks/CancellationError.h"
#include "platform/tasks/TaskHandle.h"
#include "support/LoopbackHttpServer.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>

namespace {

// What one read of a whole reply saw.
struct Outcome {
    // Set once waitForHead() has returned, which tells a failure before the head from one in the
    // body.
    bool sawHead = false;
    bool isHttp = false;
    int status = 0;
    QList<QByteArray> lines;
};

class HttpLineStreamTest : public ::testing::Test
{
protected:
    // Reads the reply to GET `url` line by line into `outcome` on a task of its own.
    std::shared_ptr<TaskHandle> read(const QUrl& url, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        // Qt applies this timeout to silence, not to the whole transfer: it runs out when no bytes
        // move for that long.
        QNetworkRequest request(url);
        request.setTransferTimeout(int(timeout.count()));
        // The request is copied into the lambda because the task goes on after this function has
        // returned. The manager and the outcome are reached through `this`, so the fixture has to
        // outlive the task.
        return TaskHandle::start([this, request](std::stop_token token) -> QCoro::Task<> {
            HttpLineStream stream(manager, request, "GET", {}, token);
            co_await stream.waitForHead();
            outcome.sawHead = true;
            outcome.isHttp = stream.isHttp();
            outcome.status = stream.statusCode();
            while (true) {
                const std::optional<QByteArray> line = co_await stream.nextLine();
                // An empty optional is the end of the body. A blank line is an optional holding an
                // empty array, so it is recorded like any other line.
                if (!line)
                    break;
                outcome.lines.append(*line);
            }
        });
    }

    static bool finish(const std::shared_ptr<TaskHandle>& task)
    {
        // Waiting this way keeps the event loop running, which the server, the transfer and the
        // task all need to make progress in this thread.
        return QTest::qWaitFor([&] { return task->isFinished(); }, 60'000);
    }

    template<typename Error>
    static std::optional<Error> errorOf(const std::shared_ptr<TaskHandle>& task)
    {
        // An exception_ptr can be looked into only by throwing it again. Both no error and an
        // error of another type give nullopt, so an assertion on the result covers the two at
        // once.
        try {
            if (task->error())
                std::rethrow_exception(task->error());
        } catch (const Error& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    // A loopback port that nothing listens on.
    static quint16 closedPort()
    {
        // Listening without a port number lets the system pick a free one. The probe closes when
        // it goes out of scope, after its port has been read.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    LoopbackHttpServer server;
    QNetworkAccessManager manager;
    Outcome outcome;
};

TEST_F(HttpLineStreamTest, JoinsLinesSplitAnywhereByTheTransfer)
{
    // "\r\n" split between chunks, "é" (two UTF-8 bytes) split between chunks,
    // bare "\r" and "\n" terminators, a blank line and a last line without terminator.
    server.enqueue(HttpResponse::chunked({"da", "ta: h\xC3", "\xA9llo\r", "\nsecond\rthird\n", "\nla", "st"}));
    const auto task = read(server.url("/events"));
    ASSERT_TRUE(finish(task));
    ASSERT_FALSE(task->error());
    EXPECT_TRUE(outcome.isHttp);
    EXPECT_EQ(outcome.status, 200);
    // The "\n" that opens the fourth chunk belongs to the "\r" before it and makes no line, while
    // the one that opens the fifth follows a finished line and makes the blank one. "last" counts
    // as a line because the body ended properly.
    EXPECT_EQ(outcome.lines, (QList<QByteArray>{"data: h\xC3\xA9llo", "second", "third", "", "last"}));
    EXPECT_EQ(QString::fromUtf8(outcome.lines.at(0)), QString::fromUtf8("data: héllo"));
}

TEST_F(HttpLineStreamTest, HandsOutEachLineAsSoonAsItIsComplete)
{
    server.enqueue(HttpResponse::stream());
    const auto task = read(server.url("/events"));
    ASSERT_TRUE(server.waitForRequests(1));

    // The line has to come out at the "\r" already. Waiting to see whether "\n" follows would hold
    // it back until the server sends more, and the wait below would run out.
    server.sendChunk(0, "first\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.lines.size() == 1; }, 60'000));
    server.sendChunk(0, "\nsec");
    server.sendChunk(0, "ond\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.lines.size() == 2; }, 60'000));
    // Both lines were handed out while the response was still open.
    EXPECT_FALSE(task->isFinished());
    server.finishResponse(0);

    ASSERT_TRUE(finish(task));
    ASSERT_FALSE(task->error());
    // The "\n" that came after "\r" in the next chunk made no blank line.
    EXPECT_EQ(outcome.lines, (QList<QByteArray>{"first", "second"}));
}

TEST_F(HttpLineStreamTest, ReadsTheBodyOfAnErrorStatus)
{
    server.enqueue(HttpResponse::withStatus(401, "{\"error\":\n\"bad key\"}\n").withHeader("WWW-Authenticate", "Bearer"));
    const auto task = read(server.url("/v1"));
    ASSERT_TRUE(finish(task));
    // An HTTP error status is an answer like any other: the task ends without an exception, and
    // the caller reads status and body.
    ASSERT_FALSE(task->error());
    EXPECT_TRUE(outcome.isHttp);
    EXPECT_EQ(outcome.status, 401);
    EXPECT_EQ(outcome.lines, (QList<QByteArray>{"{\"error\":", "\"bad key\"}"}));
}

TEST_F(HttpLineStreamTest, FollowsNoRedirect)
{
    server.enqueue(HttpResponse::withStatus(307, "moved").withHeader("Location", server.url("/other").toEncoded()));
    // Queued so that a followed redirect would succeed and show itself, as a second request and as
    // the line "elsewhere".
    server.enqueue(HttpResponse::text("elsewhere"));
    const auto task = read(server.url("/v1"));
    ASSERT_TRUE(finish(task));
    ASSERT_FALSE(task->error());
    EXPECT_EQ(outcome.status, 307);
    EXPECT_EQ(outcome.lines, (QList<QByteArray>{"moved"}));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HttpLineStreamTest, ARefusedConnectionFailsBeforeTheHead)
{
    const auto task = read(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
    ASSERT_TRUE(finish(task));
    const std::optional<HttpTransferError> error = errorOf<HttpTransferError>(task);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpTransferError::Kind::connectionRefused);
    EXPECT_FALSE(error->message().isEmpty());
    // The exception came out of waitForHead() itself, not out of the first nextLine().
    EXPECT_FALSE(outcome.sawHead);
}

TEST_F(HttpLineStreamTest, ADroppedConnectionFailsAfterTheLinesThatArrived)
{
    server.enqueue(HttpResponse::stream());
    const auto task = read(server.url("/events"));
    ASSERT_TRUE(server.waitForRequests(1));
    server.sendChunk(0, "one\ntw");
    // The abort must wait until "one" has been handed out, or it could overtake the chunk and the
    // line would be lost.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.lines.size() == 1; }, 60'000));
    server.abortResponse(0);

    ASSERT_TRUE(finish(task));
    const std::optional<HttpTransferError> error = errorOf<HttpTransferError>(task);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpTransferError::Kind::connectionLost);
    EXPECT_EQ(outcome.lines, (QList<QByteArray>{"one"})); // the cut-off "tw" is no line
}

TEST_F(HttpLineStreamTest, CancellingAbortsTheTransferAndEndsTheWaitOnce)
{
    server.enqueue(HttpResponse::stream());
    const auto task = read(server.url("/events"));
    ASSERT_TRUE(server.waitForRequests(1));
    server.sendChunk(0, "one\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.lines.size() == 1; }, 60'000));
    // Exactly one response is open before the cancel, so the count of 0 further down shows that
    // the cancel closed it.
    ASSERT_EQ(server.openResponseCount(), 1);

    task->cancel();
    ASSERT_TRUE(finish(task));
    // The aborted transfer must surface as a cancellation, not as a lost connection.
    EXPECT_TRUE(isCancellation(task->error()));
    // The connection is closed: the server no longer holds the response open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openResponseCount() == 0; }, 60'000));
    EXPECT_EQ(outcome.lines, (QList<QByteArray>{"one"}));
}

TEST_F(HttpLineStreamTest, ACancelledTokenSendsNothing)
{
    std::stop_source source;
    // The stop is requested before the stream exists, so no callback can report it later: the
    // stream has to look at the token itself.
    source.request_stop();
    bool threw = false;
    // The lambda is kept in a variable because a coroutine reaches its captures through the lambda
    // object, which has to live until the coroutine is done.
    auto body = [&]() -> QCoro::Task<> {
        HttpLineStream stream(manager, QNetworkRequest(server.url("/x")), "GET", {}, source.get_token());
        try {
            co_await stream.waitForHead();
        } catch (const CancellationError&) {
            threw = true;
        }
    };
    QCoro::waitFor(body());
    EXPECT_TRUE(threw);
    // Waits a little for a request that must not come, since one sent by mistake would arrive only
    // once the event loop runs.
    EXPECT_FALSE(server.waitForRequests(1, 200));
}

TEST_F(HttpLineStreamTest, AnotherSchemeThanHttpSendsNothingAndIsNoHttpReply)
{
    const auto task = read(QUrl(QStringLiteral("file:///etc/hostname")));
    ASSERT_TRUE(finish(task));
    ASSERT_FALSE(task->error());
    // The wait for the head ends normally instead of throwing, so callers tell this case by
    // isHttp() and must not rely on an exception.
    EXPECT_TRUE(outcome.sawHead);
    EXPECT_FALSE(outcome.isHttp);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.lines.isEmpty());
}

TEST_F(HttpLineStreamTest, ASilentServerTimesOut)
{
    // The response is held open and nothing is sent, so the silence lasts until the timeout of 200
    // ms.
    server.enqueue(HttpResponse::stream());
    const auto task = read(server.url("/events"), std::chrono::milliseconds(200));
    ASSERT_TRUE(finish(task));
    const std::optional<HttpTransferError> error = errorOf<HttpTransferError>(task);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpTransferError::Kind::timedOut);
    EXPECT_EQ(error->message(), "The request timed out.");
}

// Qt sometimes ends a reply whose connection was cut with no error at all.
// No real server makes it do so on demand, so this reply plays that outcome:
// status 200, a stated Content-Length, `body`, then a clean finish.
class CleanlyEndingReply : public QNetworkReply
{
public:
    CleanlyEndingReply(const QNetworkRequest& request, QByteArray body, qint64 statedLength, QObject* parent)
        : QNetworkReply(parent)
        , m_body(std::move(body))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::CustomOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        setHeader(QNetworkRequest::ContentLengthHeader, statedLength);
        // Unbuffered, so QIODevice keeps no bytes back and `m_read` alone says how much has been
        // taken.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // The signals are queued because the constructor runs inside the manager's request call,
        // before anyone can have connected to this reply. They go out when the event loop next
        // runs.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit metaDataChanged();
                emit readyRead();
                // Set before the signal, so that a slot connected to finished() already sees
                // isFinished() as true.
                setFinished(true);
                emit finished();
            },
            Qt::QueuedConnection);
    }

    // QNetworkReply leaves abort() pure virtual, so it must be defined, but there is no transfer
    // here to stop.
    void abort() override {}
    bool isSequential() const override { return true; }
    // What is left of the body, plus whatever the base class holds, as QIODevice asks of a
    // sequential device.
    qint64 bytesAvailable() const override { return m_body.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Never more than is left, so `m_read` stays within the body and a read past its end
        // copies nothing and returns 0.
        const qint64 count = std::min<qint64>(maxSize, m_body.size() - m_read);
        std::memcpy(data, m_body.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_read = 0;
};

class CleanlyEndingManager : public QNetworkAccessManager
{
public:
    // Both fields are copied into the reply when a request is made, so they have to be set before
    // the stream is created.
    QByteArray body;
    qint64 statedLength = 0;

protected:
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override
    {
        // Every operation gets the same reply, and no connection is opened. The manager is its
        // parent and so deletes it at the latest when it is destroyed itself.
        return new CleanlyEndingReply(request, body, statedLength, this);
    }
};

struct LengthCase {
    const char* name;
    // How far the stated Content-Length goes beyond the real body; 0 means that the two agree.
    qint64 missingBytes;

    // Lets GoogleTest print the case by name instead of dumping the bytes of the struct.
    friend void PrintTo(const LengthCase& value, std::ostream* out) { *out << value.name; }
};

class HttpLineStreamLengthTest : public HttpLineStreamTest, public ::testing::WithParamInterface<LengthCase>
{};

TEST_P(HttpLineStreamLengthTest, ABodyShorterThanItsContentLengthIsADroppedConnection)
{
    CleanlyEndingManager cleanly;
    // The body is 19 bytes and ends inside a line, so the rows state lengths of 19, 20 and 39.
    cleanly.body = "data: one\n\ndata: tw";
    cleanly.statedLength = cleanly.body.size() + GetParam().missingBytes;
    QList<QByteArray> lines;
    auto task = TaskHandle::start([&](std::stop_token token) -> QCoro::Task<> {
        // The address is never contacted, as the manager makes its replies itself. It only has to
        // be an http one.
        HttpLineStream stream(cleanly, QNetworkRequest(QUrl("http://127.0.0.1:9/events")), "GET", {}, token);
        co_await stream.waitForHead();
        while (std::optional<QByteArray> line = co_await stream.nextLine())
            lines.append(*line);
    });
    ASSERT_TRUE(finish(task));

    const std::optional<HttpTransferError> failure = errorOf<HttpTransferError>(task);
    // With the whole body there, the same unterminated "data: tw" is a proper last line. It is the
    // missing bytes, not the missing line end, that make it a cut one.
    if (GetParam().missingBytes == 0) {
        EXPECT_FALSE(task->error());
        EXPECT_EQ(lines, (QList<QByteArray>{"data: one", "", "data: tw"}));
        return;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), HttpTransferError::Kind::connectionLost);
    EXPECT_EQ(failure->message(), "The response ended before it was complete.");
    EXPECT_EQ(lines, (QList<QByteArray>{"data: one", ""})); // the cut line is not handed out
}

INSTANTIATE_TEST_SUITE_P(Bodies, HttpLineStreamLengthTest,
                         ::testing::Values(LengthCase{"Whole", 0}, LengthCase{"OneByteShort", 1},
                                           LengthCase{"HalfMissing", 20}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
