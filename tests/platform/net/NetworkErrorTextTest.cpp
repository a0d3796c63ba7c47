// Failed transfers read as sentences, never as Qt's host-and-socket wording:
// a port where nothing listens, a host name that never resolves (".invalid"
// is reserved for that, so no network is needed) and a server that closes
// the connection in the middle of its reply, through both ways the
// application fetches (a whole answer, and a resumable file download).
#include "platform/net/HttpGet.h"
#include "platform/net/HttpTransferError.h"
#include "platform/net/NetworkErrorText.h"
#include "platform/net/ResumableDownload.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestCaseName.h"
#include "support/WaitForTask.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

enum class Failure { refused, unresolvable, cutMidReply };
enum class Fetch { wholeAnswer, resumableDownload };

struct FailureCase {
    const char* name;
    Failure failure;
    Fetch fetch;
    QString sentence;
};

const QString refusedText = QStringLiteral("Could not connect to the server.");
const QString unresolvableText = QStringLiteral("A server with the specified hostname could not be found.");
const QString lostText = QStringLiteral("The network connection was lost.");

class FailedTransfer : public ::testing::TestWithParam<FailureCase>
{
protected:
    // A loopback port that nothing listens on.
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    QUrl address()
    {
        switch (GetParam().failure) {
        case Failure::refused:
            return QUrl(QStringLiteral("http://127.0.0.1:%1/file").arg(closedPort()));
        case Failure::unresolvable:
            return QUrl(QStringLiteral("http://nonexistent.invalid/file"));
        case Failure::cutMidReply:
            // Every attempt (Qt sends a cut request again) is answered with a
            // head and part of a body, then the connection is cut.
            server.setHandler([](const HttpRequest&) { return HttpResponse::stream("application/octet-stream"); });
            QObject::connect(
                &server, &LoopbackHttpServer::requestReceived, &server,
                [this](int index) {
                    server.sendChunk(index, QByteArray(100, 'x'));
                    server.abortResponse(index);
                },
                Qt::QueuedConnection);
            return server.url("/file");
        }
        return {};
    }

    /// The message the chosen way of fetching failed with.
    QString failureMessage()
    {
        const QUrl url = address();
        try {
            if (GetParam().fetch == Fetch::wholeAnswer) {
                waitForTask(HttpGet::fetch(network, QNetworkRequest(url), {1 << 20, std::chrono::minutes(1)}, {}));
            } else {
                waitForTask(ResumableDownload::fetch(network, url, folder.filePath("file"), {}, {}));
            }
        } catch (const HttpTransferError& error) {
            return error.message();
        } catch (const DownloadError& error) {
            return error.message();
        }
        return QStringLiteral("no error");
    }

    LoopbackHttpServer server;
    QNetworkAccessManager network;
    QTemporaryDir folder;
};

TEST_P(FailedTransfer, SaysWhatHappenedAsASentence)
{
    const QString message = failureMessage();
    EXPECT_EQ(message.toStdString(), GetParam().sentence.toStdString());
    EXPECT_FALSE(message.contains(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(message.contains(QStringLiteral("invalid")));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, FailedTransfer,
    ::testing::Values(FailureCase{"refused_answer", Failure::refused, Fetch::wholeAnswer, refusedText},
                      FailureCase{"refused_download", Failure::refused, Fetch::resumableDownload, refusedText},
                      FailureCase{"unresolvable_answer", Failure::unresolvable, Fetch::wholeAnswer, unresolvableText},
                      FailureCase{"unresolvable_download", Failure::unresolvable, Fetch::resumableDownload,
                                  unresolvableText},
                      FailureCase{"cut_answer", Failure::cutMidReply, Fetch::wholeAnswer, lostText},
                      FailureCase{"cut_download", Failure::cutMidReply, Fetch::resumableDownload, lostText}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(NetworkErrorText, EveryFailureIsASentence)
{
    for (int code = 1; code < 600; ++code) {
        const QString text = NetworkErrorText::sentence(QNetworkReply::NetworkError(code));
        ASSERT_FALSE(text.isEmpty()) << code;
        EXPECT_TRUE(text.at(0).isUpper()) << code;
        EXPECT_TRUE(text.endsWith(u'.')) << code;
    }
}

} // namespace
