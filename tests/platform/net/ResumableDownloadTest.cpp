/*
 * Runs resumable downloads against a loopback server and checks what is left on disk after each:
 * the whole file at the destination, or no file there and the bytes worth keeping in a ".part"
 * file beside it. A test first prepares the part file and the server's answer, then fetches, then
 * compares both paths and often the Range header that the server saw. The server's answers come
 * from a handler that sees each request, from a queued response, or from a stream that the test
 * feeds by hand. Handlers must be in place before the fetch starts.
 */
#include "platform/net/ResumableDownload.h"
#include "platform/tasks/CancellationError.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitForTask.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// 3600 bytes without a long run of equal characters, so a piece written at the wrong offset shows
// up in the comparison.
const QByteArray content = QByteArray("0123456789abcdefghijklmnopqrstuvwxyz").repeated(100);

class ResumableDownloadTest : public ::testing::Test
{
protected:
    // The "models" folder does not exist at first. Tests that write no part file beforehand
    // therefore also require the download to create it.
    QString destination() const { return folder.filePath("models/file.bin"); }
    // A missing file reads as empty, just like an empty one; where the difference matters, tests
    // ask QFile::exists as well.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Waits for the download to end and collects its progress in `fractions`. Failures and
    // cancellation come out as exceptions.
    void fetch(std::stop_token token = {}, ResumableDownload::Limits limits = {})
    {
        waitForTask(ResumableDownload::fetch(network, server.url("/file.bin"), destination(),
                                             [this](double fraction) { fractions.append(fraction); }, token,
                                             limits));
    }
    // Leaves a part file as an earlier, interrupted run would. The QFile closes when the function
    // returns, so the bytes are on disk before the download looks for them.
    void writePart(const QByteArray& bytes)
    {
        QDir().mkpath(folder.filePath("models"));
        QFile part(destination() + ".part");
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(bytes);
    }
    // The message of the DownloadError that fetch() threw, or "no error".
    QString failureOfFetch(ResumableDownload::Limits limits = {})
    {
        try {
            fetch({}, limits);
        } catch (const DownloadError& error) {
            return error.message();
        }
        return QStringLiteral("no error");
    }
    // Serves `content`, honouring a Range request with 206.
    void serveWithRanges()
    {
        server.setHandler([](const HttpRequest& request) {
            const QByteArray range = request.header("range");
            if (range.startsWith("bytes=")) {
                // For "bytes=1000-" the dash is at index 10, so mid(6, 4) gives "1000". The answer
                // is then content from byte 1000 on, with "bytes 1000-3599/3600" as its
                // Content-Range.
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
    // Progress must end at exactly 1.0, so that a progress bar fills up.
    EXPECT_EQ(fractions.last(), 1.0);
    // With no part file there is nothing to continue, so the first request must ask for the whole
    // file.
    EXPECT_TRUE(server.requests().at(0).header("range").isEmpty());
}

TEST_F(ResumableDownloadTest, ContinuesAPartialFileWithARangeRequest)
{
    serveWithRanges();
    QDir().mkpath(folder.filePath("models"));
    QFile part(destination() + ".part");
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(content.left(1000));
    // Closed before the fetch, since buffered bytes might not be on disk yet and the Range would
    // then start at a wrong offset.
    part.close();
    fetch();
    EXPECT_EQ(server.requests().at(0).header("range"), "bytes=1000-");
    EXPECT_EQ(read(destination()), content);
}

TEST_F(ResumableDownloadTest, AServerThatIgnoresTheRangeStartsOver)
{
    // Status 200 in reply to a Range request means that the body is the whole file. It must
    // replace the part: appended to it, the 30 stale bytes would stand in front of the content.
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
    // Sends a head and keeps the body open, so the test decides when bytes arrive and the transfer
    // cannot finish by itself.
    server.enqueue(HttpResponse::stream("application/octet-stream"));
    std::stop_source stop;
    auto task = ResumableDownload::fetch(network, server.url("/file.bin"), destination(), {}, stop.get_token());
    ASSERT_TRUE(server.waitForRequests(1));
    server.sendChunk(0, content.left(500));
    // Stopping is only meaningful once the 500 bytes have reached the part file; a stop right
    // after sendChunk could come before they are written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(destination() + ".part").size() == 500; }, 60'000));
    stop.request_stop();
    // Cancelling has its own exception type, so callers can tell it from a DownloadError.
    EXPECT_THROW(waitForTask(task), CancellationError);
    EXPECT_FALSE(QFile::exists(destination()));
    EXPECT_EQ(read(destination() + ".part"), content.left(500));
}

// --- Answers that must not leave a wrong file in place ---

HttpResponse withContentRange(int status, const QByteArray& body, const QByteArray& range)
{
    return HttpResponse::withStatus(status, body).withHeader("Content-Range", range);
}

// One kind of server behaviour, with the disk before and after it. `answer` runs for each request
// of the download, so it can treat a redirect's target or a second attempt differently.
struct AnswerCase {
    const char* name;
    QByteArray partBefore; ///< empty: no part file
    std::function<HttpResponse(const HttpRequest&)> answer;
    const char* failure;   ///< part of the error message; nullptr: the whole file arrives
    QByteArray partAfter;  ///< the part file kept after a failure

    // googletest finds this by name lookup and prints the case's name instead of dumping the
    // object's raw bytes.
    friend void PrintTo(const AnswerCase& value, std::ostream* out) { *out << value.name; }
};

// Takes the server, folder and helpers from the plain fixture and adds only the parameter.
class ResumableDownloadAnswerTest : public ResumableDownloadTest, public ::testing::WithParamInterface<AnswerCase>
{};

TEST_P(ResumableDownloadAnswerTest, EndsWithTheWholeFileOrAClearFailure)
{
    const AnswerCase& answer = GetParam();
    if (!answer.partBefore.isEmpty())
        writePart(answer.partBefore);
    server.setHandler(answer.answer);
    // Success leaves nothing to compare but the file itself; partAfter counts only for failures.
    if (!answer.failure) {
        fetch();
        EXPECT_EQ(read(destination()), content);
        EXPECT_FALSE(QFile::exists(destination() + ".part"));
        return;
    }
    const QString message = failureOfFetch();
    EXPECT_TRUE(message.contains(answer.failure)) << message.toStdString();
    EXPECT_FALSE(QFile::exists(destination()));
    // An empty partAfter also matches a part file that does not exist, because read() returns
    // nothing for one.
    EXPECT_EQ(read(destination() + ".part"), answer.partAfter);
}

// Defined below `content` on purpose: globals of one source file are initialised from top to
// bottom, and this one needs the length, giving "3600".
const QByteArray wholeLength = QByteArray::number(content.size());

// Failures keep the part as it was, or longer by what validly arrived. A body of unstated size
// fails even when all 3600 bytes came, as nothing proves that it is complete, but its bytes are
// kept. A 416 whose stated size equals the part's means that the part is already whole and only
// has to be put in place; without a part the same status is an error.
INSTANTIATE_TEST_SUITE_P(
    Answers, ResumableDownloadAnswerTest,
    ::testing::Values(
        AnswerCase{"RangeStartingElsewhere", content.left(1000),
                   [](const HttpRequest&) {
                       // The request asked for byte 1000 onward, but this range starts at 0.
                       // Appending it would give a file of 4600 bytes with its beginning doubled.
                       return withContentRange(206, content, "bytes 0-" + QByteArray::number(content.size() - 1) + "/"
                                                                 + wholeLength);
                   },
                   "another part of the file", content.left(1000)},
        AnswerCase{"PartialAnswerWithoutContentRange", content.left(1000),
                   [](const HttpRequest&) { return HttpResponse::withStatus(206, content.mid(1000)); },
                   "another part of the file", content.left(1000)},
        AnswerCase{"NoContent", {}, [](const HttpRequest&) { return HttpResponse::withStatus(204); }, "HTTP status 204",
                   {}},
        AnswerCase{"NotModified", content.left(1000), [](const HttpRequest&) { return HttpResponse::withStatus(304); },
                   "HTTP status 304", content.left(1000)},
        AnswerCase{"RedirectWithoutLocation", {}, [](const HttpRequest&) { return HttpResponse::withStatus(302, "x"); },
                   "HTTP status 302", {}},
        AnswerCase{"RedirectWithABodyOfItsOwn", {},
                   [](const HttpRequest& request) {
                       // The body "moved" belongs to the redirect and must not end up in the file.
                       if (request.pathOnly() == "/file.bin")
                           return HttpResponse::withStatus(302, "moved").withHeader("Location", "/elsewhere/file.bin");
                       return HttpResponse::withStatus(200, content);
                   },
                   nullptr, {}},
        AnswerCase{"RedirectKeepsTheRange", content.left(1000),
                   [](const HttpRequest& request) {
                       if (request.pathOnly() == "/file.bin")
                           return HttpResponse::withStatus(307).withHeader("Location", "/elsewhere/file.bin");
                       // The redirected request has to repeat the Range header. If it were
                       // dropped, this 400 would fail the case instead of letting a whole file
                       // hide the loss.
                       if (request.header("range") != "bytes=1000-")
                           return HttpResponse::withStatus(400, "the range was lost");
                       return withContentRange(206, content.mid(1000), "bytes 1000-"
                                                   + QByteArray::number(content.size() - 1) + "/" + wholeLength);
                   },
                   nullptr, {}},
        AnswerCase{"EndlessRedirects", content.left(10),
                   [](const HttpRequest& request) {
                       // Each hop adds an "x" to the path, so no address comes up twice and only a
                       // limit on the number of redirects can end the chain.
                       return HttpResponse::withStatus(302).withHeader("Location", (request.pathOnly() + "x").toUtf8());
                   },
                   "redirected the download more than 10 times", content.left(10)},
        AnswerCase{"ServerError", content.left(10),
                   [](const HttpRequest&) { return HttpResponse::withStatus(503, "busy"); }, "HTTP status 503",
                   content.left(10)},
        AnswerCase{"ShortBody", {},
                   [](const HttpRequest&) {
                       // Promises 3600 bytes but delivers 1500 and closes, as a dropped connection
                       // would. The 1500 are good and stay for the next run.
                       HttpResponse cut = HttpResponse::withStatus(200, content.left(1500))
                                              .withHeader("Content-Length", wholeLength);
                       cut.closeConnection = true;
                       return cut;
                   },
                   "", content.left(1500)},
        AnswerCase{"ShortRest", content.left(1000),
                   [](const HttpRequest&) {
                       HttpResponse cut = withContentRange(206, content.mid(1000, 500),
                                                           "bytes 1000-" + QByteArray::number(content.size() - 1)
                                                               + "/" + wholeLength);
                       // The length of a 206 covers only the rest: 3600 - 1000 = 2600. With 500 of
                       // those delivered, the part grows from 1000 to 1500 bytes.
                       cut.withHeader("Content-Length", QByteArray::number(content.size() - 1000));
                       cut.closeConnection = true;
                       return cut;
                   },
                   "", content.left(1500)},
        AnswerCase{"WholeFileOfUnstatedSize", {},
                   [](const HttpRequest&) { return HttpResponse::chunked({content.left(100), content.mid(100)}); },
                   "did not state the file's size", content},
        AnswerCase{"PartLongerThanTheRemoteFile", content + "stale tail",
                   [](const HttpRequest& request) {
                       // The part holds 3610 bytes, 10 more than the remote file, so the range
                       // lies beyond its end. The download must drop the part and ask again
                       // without a Range, which the next line answers.
                       if (!request.header("range").isEmpty())
                           return withContentRange(416, {}, "bytes */" + wholeLength);
                       return HttpResponse::withStatus(200, content);
                   },
                   nullptr, {}},
        AnswerCase{"PartAlreadyWhole", content,
                   [](const HttpRequest&) { return withContentRange(416, {}, "bytes */" + wholeLength); }, nullptr,
                   {}},
        AnswerCase{"UnsatisfiableWithoutAPart", {},
                   [](const HttpRequest&) { return withContentRange(416, {}, "bytes */" + wholeLength); },
                   "HTTP status 416", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResumableDownloadTest, ACutTransferIsResumedToTheWholeFileNextTime)
{
    HttpResponse cut = HttpResponse::withStatus(200, content.left(1500)).withHeader("Content-Length", wholeLength);
    cut.closeConnection = true;
    server.enqueue(cut);
    // The first run fails but leaves its 1500 bytes in the part file, which the second run depends
    // on.
    EXPECT_THROW(fetch(), DownloadError);
    ASSERT_FALSE(QFile::exists(destination()));

    serveWithRanges();
    fetch();
    // Looks at the last request rather than a fixed index, so it does not matter how many requests
    // the cut transfer took.
    EXPECT_EQ(server.requests().last().header("range"), "bytes=1500-");
    EXPECT_EQ(read(destination()), content);
}

TEST_F(ResumableDownloadTest, ATransferThatReceivesNothingForTheStallTimeFailsAsStalled)
{
    server.enqueue(HttpResponse::stream("application/octet-stream"));
    auto task = ResumableDownload::fetch(network, server.url("/file.bin"), destination(), {}, {},
                                         {.silence = std::chrono::milliseconds(300)});
    // The chunk can only be sent once request 0 exists. After it the server stays silent, so the
    // 300 ms limit is what ends the transfer.
    ASSERT_TRUE(server.waitForRequests(1));
    server.sendChunk(0, content.left(500));
    try {
        waitForTask(task);
        FAIL() << "the download succeeded";
    } catch (const DownloadError& error) {
        EXPECT_TRUE(error.message().contains("stalled")) << error.what();
        // Qt words an aborted reply as "Operation canceled". Nobody cancelled here, so that text
        // must not reach the user.
        EXPECT_FALSE(error.message().contains("canceled", Qt::CaseInsensitive)) << error.what();
    }
    EXPECT_FALSE(QFile::exists(destination()));
    // A stall is treated like a cut: the bytes that arrived before the silence are kept for
    // resuming.
    EXPECT_EQ(read(destination() + ".part"), content.left(500));
}

} // namespace
