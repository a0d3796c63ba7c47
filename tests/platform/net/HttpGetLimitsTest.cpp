// A whole answer within a size and a time for the whole transfer, against
// loopback servers that answer too much, never finish or keep dripping.
#include "platform/net/HttpGet.h"
#include "platform/net/HttpTransferError.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestCaseName.h"
#include "support/WaitForTask.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Generous: only the answers that never end reach it.
constexpr BoundedReply::Limits roomy{1024, 60s};

// One scripted answer, the limits it is fetched under, and the exact failure expected. The message
// is compared in full, so a change of wording in the limits code has to be made here as well.
struct LimitCase {
    const char* name;
    HttpResponse answer;
    BoundedReply::Limits limits;
    HttpTransferError::Kind kind;
    const char* message;
};

class HttpGetLimits : public ::testing::TestWithParam<LimitCase>
{
protected:
    LoopbackHttpServer server;
    QNetworkAccessManager network;
};

TEST_P(HttpGetLimits, EndsTheTransferWithAClearFailure)
{
    server.enqueue(GetParam().answer);
    try {
        waitForTask(HttpGet::fetch(network, QNetworkRequest(server.url("/list")), GetParam().limits, {}));
        // Reached only if fetch() returned a reply. An exception of another type is not caught
        // below and fails the test by itself.
        FAIL() << "the answer was taken";
    } catch (const HttpTransferError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_EQ(error.message().toStdString(), GetParam().message);
    }
}

// With 1024 bytes allowed, 1025 is one too many. The two chunks of 600 go over only with the
// second, at 1200, and the 100-byte drip with its eleventh piece, at 1100. The one-byte drip sends
// about 15 bytes in 300 ms, far below its size limit, and never falls silent for long, so only a
// clock over the whole transfer can end it.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpGetLimits,
    ::testing::Values(
        LimitCase{"stated length over the size", HttpResponse::withStatus(200, QByteArray(1025, 'x')), roomy,
                  HttpTransferError::Kind::tooLarge, "the server sent more than 1 KB."},
        LimitCase{"unstated length over the size",
                  HttpResponse::chunked({QByteArray(600, 'x'), QByteArray(600, 'y')}), roomy,
                  HttpTransferError::Kind::tooLarge, "the server sent more than 1 KB."},
        LimitCase{"endless stream over the size", HttpResponse::drip(QByteArray(100, 'z'), 5ms), roomy,
                  HttpTransferError::Kind::tooLarge, "the server sent more than 1 KB."},
        LimitCase{"never answers", HttpResponse::stream("application/json"), {1024, 200ms},
                  HttpTransferError::Kind::timedOut, "the server did not finish within 0.2 seconds."},
        LimitCase{"drips a byte at a time", HttpResponse::drip("x", 20ms), {1024 * 1024, 300ms},
                  HttpTransferError::Kind::timedOut, "the server did not finish within 0.3 seconds."}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(HttpGetWithinLimits, AnAnswerOfExactlyTheSizeIsTaken)
{
    LoopbackHttpServer server;
    QNetworkAccessManager network;
    // The size limit is inclusive: 1024 bytes pass, while the first row above fails with 1025.
    server.enqueue(HttpResponse::withStatus(200, QByteArray(1024, 'x')));
    const HttpGet::Reply reply
        = waitForTask(HttpGet::fetch(network, QNetworkRequest(server.url("/list")), roomy, {}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray(1024, 'x'));
}

TEST(BoundedReplyText, NamesSizesInTheirLargestWholeUnit)
{
    // A size that is no whole number of megabytes falls back to kilobytes, and one that is no
    // whole number of those to bytes: 1500 is not a multiple of 1024.
    EXPECT_EQ(BoundedReply::sizeText(16 * 1024 * 1024), "16 MB");
    EXPECT_EQ(BoundedReply::sizeText(64 * 1024), "64 KB");
    EXPECT_EQ(BoundedReply::sizeText(1500), "1500 bytes");
}

} // namespace
