// Which speech-model file the loader hands on: one already on disk only when
// it is the file the hub lists, else the hub's file fetched again.
#include "services/transcription/WhisperSpeechEngine.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestCaseName.h"
#include "support/WaitForTask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray& served()
{
    static const QByteArray bytes = QByteArray("ggml model bytes ").repeated(6000);
    return bytes;
}

QByteArray listing(bool withHash)
{
    const QByteArray size = QByteArray::number(served().size());
    const QByteArray hash = QCryptographicHash::hash(served(), QCryptographicHash::Sha256).toHex();
    const QByteArray lfs = withHash ? R"(, "lfs": {"oid": ")" + hash + R"(", "size": )" + size + "}" : QByteArray();
    return R"([{"type": "file", "path": "README.md", "size": 10},
               {"type": "file", "path": "ggml-tiny.bin", "size": )"
        + size + lfs + "}]";
}

enum class Listing { withHash, sizeOnly, unavailable };

struct OnDiskCase {
    const char* name;
    std::optional<QByteArray> onDisk; ///< the file under the model's final name beforehand
    Listing listing;
    bool fetched;                    ///< whether the hub's file is downloaded
    QByteArray result;               ///< the file handed on
};

QByteArray withOneByteChanged(QByteArray bytes)
{
    bytes[bytes.size() / 2] = '#';
    return bytes;
}

class WhisperModelDownload : public ::testing::TestWithParam<OnDiskCase>
{
protected:
    void SetUp() override
    {
        server.setHandler([](const HttpRequest& request) {
            if (request.pathOnly() == "/api/models/test/whisper/tree/main") {
                if (GetParam().listing == Listing::unavailable)
                    return HttpResponse::withStatus(503);
                return HttpResponse::json(listing(GetParam().listing == Listing::withHash));
            }
            if (request.pathOnly() == "/test/whisper/resolve/main/ggml-tiny.bin")
                return HttpResponse::withStatus(200, served());
            return HttpResponse::withStatus(404);
        });
    }
    QString installed() const { return folder.filePath("Models/test/whisper/ggml-tiny.bin"); }
    qsizetype fileRequests() const { return server.requestsTo("/test/whisper/resolve/main/ggml-tiny.bin"); }

    QTemporaryDir folder;
    LoopbackHttpServer server;
};

TEST_P(WhisperModelDownload, HandsOnOnlyTheListedFile)
{
    if (GetParam().onDisk) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(installed()).path()));
        QFile file(installed());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*GetParam().onDisk);
    }
    WhisperModelLoader loader({server.url(), "test/whisper", folder.filePath("Models")});

    const QString path = waitForTask(loader.downloadModel("tiny", {}, {}));

    EXPECT_EQ(path, installed());
    EXPECT_EQ(fileRequests(), GetParam().fetched ? 1 : 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WhisperModelDownload,
    ::testing::Values(
        OnDiskCase{"none", std::nullopt, Listing::withHash, true, served()},
        OnDiskCase{"the listed file", served(), Listing::withHash, false, served()},
        OnDiskCase{"a longer file", served() + "trailing", Listing::withHash, true, served()},
        OnDiskCase{"a longer file, size listed only", served() + "trailing", Listing::sizeOnly, true, served()},
        OnDiskCase{"a shorter file", served().left(1000), Listing::sizeOnly, true, served()},
        OnDiskCase{"the size with other bytes", withOneByteChanged(served()), Listing::withHash, true, served()},
        OnDiskCase{"the size with other bytes, size listed only", withOneByteChanged(served()), Listing::sizeOnly,
                   false, withOneByteChanged(served())},
        // Without the network the file is loaded as it is; loading checks its form.
        OnDiskCase{"any file, no listing", served() + "trailing", Listing::unavailable, false,
                   served() + "trailing"},
        OnDiskCase{"none, no listing", std::nullopt, Listing::unavailable, true, served()}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(WhisperModelDownloadCheck, AFetchedFileThatIsNotTheListedOneFails)
{
    LoopbackHttpServer server;
    server.setHandler([](const HttpRequest& request) {
        if (request.pathOnly() == "/api/models/test/whisper/tree/main")
            return HttpResponse::json(listing(true));
        return HttpResponse::withStatus(200, withOneByteChanged(served()));
    });
    QTemporaryDir folder;
    WhisperModelLoader loader({server.url(), "test/whisper", folder.filePath("Models")});
    try {
        waitForTask(loader.downloadModel("tiny", {}, {}));
        FAIL() << "a file other than the listed one was handed on";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.message(),
                  "Could not download the speech model: The file does not match the model hub's listing.");
    }
    EXPECT_FALSE(QFile::exists(loader.modelPath("tiny")));
}

} // namespace
