// Which speech-model file the loader hands on: one already on disk when it is
// the file the hub lists (or the hub does not answer in time), else the hub's
// file fetched and verified, which only then takes the place of the old one.
#include "platform/files/FileError.h"
#include "services/hub/VerifiedHashes.h"
#include "services/transcription/WhisperSpeechEngine.h"
#include "support/ChildTestRun.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestCaseName.h"
#include "support/WaitForTask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Long enough that a loopback listing always answers within it.
constexpr ListedModelFile::Limits answeringHub{std::chrono::minutes(5)};

// 17 bytes repeated 6000 times give 102000 bytes, the size that the listings and the Content-Range
// below are worked out from. The static is built on the first call, so it is ready whenever the
// test parameters that use it are evaluated.
const QByteArray& served()
{
    static const QByteArray bytes = QByteArray("ggml model bytes ").repeated(6000);
    return bytes;
}

// Builds the hub's directory listing as JSON. The README entry comes first, so the model has to be
// found by its path and not by its position. Without the hash the model entry has a size alone,
// which leaves a file of equal size but other bytes indistinguishable from the listed one.
QByteArray listing(bool withHash)
{
    const QByteArray size = QByteArray::number(served().size());
    const QByteArray hash = QCryptographicHash::hash(served(), QCryptographicHash::Sha256).toHex();
    // This fragment closes its own inner object; the brace that ends the file entry is added in
    // the return below, with or without the hash.
    const QByteArray lfs = withHash ? R"(, "lfs": {"oid": ")" + hash + R"(", "size": )" + size + "}" : QByteArray();
    return R"([{"type": "file", "path": "README.md", "size": 10},
               {"type": "file", "path": "ggml-tiny.bin", "size": )"
        + size + lfs + "}]";
}

// What the hub says about the model: size and SHA-256, size alone, or a 503 in place of a listing.
enum class Listing { withHash, sizeOnly, unavailable };

struct OnDiskCase {
    const char* name;
    // No value means that no file is written at all, which is a different start from an empty
    // file.
    std::optional<QByteArray> onDisk; ///< the file under the model's final name beforehand
    Listing listing;
    bool fetched;                    ///< whether the hub's file is downloaded
    QByteArray result;               ///< the file handed on
};

// Takes its argument by value, so the shared bytes of served() stay as they are. For 102000 bytes
// the change falls at index 51000, where a 'g' becomes '#'; the length is kept, so a size check
// cannot notice it.
QByteArray withOneByteChanged(QByteArray bytes)
{
    bytes[bytes.size() / 2] = '#';
    return bytes;
}

// Runs a loopback hub whose listing follows the current case, while the model file itself can be
// fetched in all cases. Whether a fetch happens is therefore the loader's decision, and the
// request count shows it.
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
            // A request to any path other than the two above gets a 404, so a wrongly built
            // address cannot pass for a successful fetch.
            return HttpResponse::withStatus(404);
        });
    }
    // The folder given to the loader, then the repository name, then the file name; the tests rely
    // on the loader using this same layout.
    QString installed() const { return folder.filePath("Models/test/whisper/ggml-tiny.bin"); }
    qsizetype fileRequests() const { return server.requestsTo("/test/whisper/resolve/main/ggml-tiny.bin"); }

    QTemporaryDir folder;
    LoopbackHttpServer server;
};

TEST_P(WhisperModelDownload, HandsOnOnlyTheListedFile)
{
    // The file object ends with this block, which flushes and closes it before the loader looks at
    // the path.
    if (GetParam().onDisk) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(installed()).path()));
        QFile file(installed());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*GetParam().onDisk);
    }
    WhisperModelLoader loader({server.url(), "test/whisper", folder.filePath("Models"), answeringHub});

    const QString path = waitForTask(loader.downloadModel("tiny", {}, {}));

    EXPECT_EQ(path, installed());
    // An exact count: it catches a needless download of a good file as well as a second fetch of a
    // replaced one.
    EXPECT_EQ(fileRequests(), GetParam().fetched ? 1 : 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a failure does not print two files of about 100 KB.
    EXPECT_TRUE(file.readAll() == GetParam().result);
}

// The size decides first: 102008 bytes on disk against 102000 listed means a fetch, with or
// without a hash. At equal size the hash decides, so the changed byte leads to a fetch when a hash
// is listed, and the changed file is handed on when it is not. With no listing a file on disk is
// kept, and a missing one is still fetched.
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

// The fetched bytes have the listed size of 102000 and differ in one byte, so the listed hash is
// what gives them away.
TEST(WhisperModelDownloadCheck, AFetchedFileThatIsNotTheListedOneFails)
{
    LoopbackHttpServer server;
    server.setHandler([](const HttpRequest& request) {
        if (request.pathOnly() == "/api/models/test/whisper/tree/main")
            return HttpResponse::json(listing(true));
        return HttpResponse::withStatus(200, withOneByteChanged(served()));
    });
    QTemporaryDir folder;
    WhisperModelLoader loader({server.url(), "test/whisper", folder.filePath("Models"), answeringHub});
    try {
        waitForTask(loader.downloadModel("tiny", {}, {}));
        // Reached only if no exception was thrown; FAIL also returns from the test.
        FAIL() << "a file other than the listed one was handed on";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.message(),
                  "Could not download the speech model: The file does not match the model hub's listing.");
    }
    // A rejected fetch must not appear under the final name, where a later start would find it as
    // an installed model.
    EXPECT_FALSE(QFile::exists(loader.modelPath("tiny")));
}

// Starts with the first 1000 bytes in a ".part" file beside the final name and expects the loader
// to ask for the rest alone, then to join both into a file that matches the listing.
TEST(WhisperModelDownloadCheck, APartAnEarlierVersionLeftIsContinued)
{
    QTemporaryDir folder;
    const QString installed = folder.filePath("Models/test/whisper/ggml-tiny.bin");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
    {
        QFile part(installed + ".part");
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(served().left(1000));
    }
    LoopbackHttpServer server;
    server.setHandler([](const HttpRequest& request) {
        if (request.pathOnly() == "/api/models/test/whisper/tree/main")
            return HttpResponse::json(listing(true));
        // Any other range, or none, gets the whole file, as from a server that ignores ranges. The
        // download could then still succeed, so the header check further down is what proves the
        // continuation.
        if (request.header("range") != "bytes=1000-")
            return HttpResponse::withStatus(200, served());
        const QByteArray total = QByteArray::number(served().size());
        // The end position is inclusive: "bytes 1000-101999/102000" for a body of 101000 bytes.
        return HttpResponse::withStatus(206, served().mid(1000))
            .withHeader("Content-Range", "bytes 1000-" + QByteArray::number(served().size() - 1) + "/" + total);
    });
    WhisperModelLoader loader({server.url(), "test/whisper", folder.filePath("Models"), answeringHub});

    EXPECT_EQ(waitForTask(loader.downloadModel("tiny", {}, {})), installed);
    const QList<HttpRequest> requests = server.requests();
    ASSERT_FALSE(requests.isEmpty());
    // The last request is the file fetch, since the listing is asked for before it.
    EXPECT_EQ(requests.last().header("range"), "bytes=1000-");
    QFile file(installed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == served());
    EXPECT_FALSE(QFile::exists(installed + ".part"));
}

// --- A file on disk, and a listing that is wrong or does not answer ---

/// The model folder of a test, with the hub's file already installed.
class InstalledModel : public ::testing::Test
{
protected:
    // A failed assertion here is fatal, so the test body does not run without its installed file.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(installed()).path()));
        QFile file(installed());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(served());
    }
    QString installed() const { return folder.filePath("Models/test/whisper/ggml-tiny.bin"); }
    // Opens the path anew on each call, so it sees a file that was swapped in meanwhile. The
    // placeholder keeps a missing file from looking like an empty one.
    QByteArray installedBytes() const
    {
        QFile file(installed());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    /// Every status and fraction the loader reported, as text.
    ProgressHandler recording()
    {
        return [this](const WorkProgress& progress) {
            // A status takes precedence over a fraction in the same report, and a report with
            // neither is recorded as "-1". Fractions 0 and 1 become "0" and "1", which the tests
            // compare with.
            reports.append(progress.status ? *progress.status : QString::number(progress.fraction.value_or(-1)));
        };
    }
    WhisperModelLoader::Configuration configuration(ListedModelFile::Limits limits = answeringHub) const
    {
        return {server.url(), "test/whisper", folder.filePath("Models"), limits};
    }
    qsizetype fileRequests() const { return server.requestsTo("/test/whisper/resolve/main/ggml-tiny.bin"); }

    QTemporaryDir folder;
    LoopbackHttpServer server;
    QStringList reports;
};

// The name labels the case; the listing is the complete JSON that the hub answers with.
struct WrongListingCase {
    const char* name;
    QByteArray listing;
};

// Writes the same size in both places, so a case can be wrong in its size or its hash without the
// listing contradicting itself.
QByteArray listingOf(qint64 size, const QByteArray& sha256)
{
    return R"([{"type": "file", "path": "ggml-tiny.bin", "size": )" + QByteArray::number(size)
        + R"(, "lfs": {"oid": ")" + sha256 + R"(", "size": )" + QByteArray::number(size) + "}}]";
}

// InstalledModel is a plain fixture, so the parameter comes in through the separate interface
// class.
class WrongListing : public InstalledModel, public ::testing::WithParamInterface<WrongListingCase>
{
};

// The file on disk and the hub's file are the same good bytes, and the listing matches neither. In
// the size case 102001 is listed against 102000, so the loader fetches, finds that the fetch does
// not match either, and throws.
TEST_P(WrongListing, KeepsTheFileOnDiskAndHandsOnNoFetchedFile)
{
    server.setHandler([](const HttpRequest& request) {
        if (request.pathOnly() == "/api/models/test/whisper/tree/main")
            return HttpResponse::json(GetParam().listing);
        return HttpResponse::withStatus(200, served());
    });
    WhisperModelLoader loader(configuration());

    // The second round begins with whatever the first one left behind, so a leftover that would be
    // accepted on the next start shows up here.
    for (int start = 1; start <= 2; ++start) {
        EXPECT_THROW(waitForTask(loader.downloadModel("tiny", {}, {})), DownloadError) << start;
        EXPECT_TRUE(installedBytes() == served()) << "start " << start << ": the file on disk stays byte for byte";
        EXPECT_FALSE(QFile::exists(ListedModelFile::stagedPath(installed()))) << "the unverified fetch is not kept";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Listings, WrongListing,
    ::testing::Values(
        WrongListingCase{"wrong size",
                         listingOf(served().size() + 1,
                                   QCryptographicHash::hash(served(), QCryptographicHash::Sha256).toHex())},
        WrongListingCase{"wrong hash",
                         listingOf(served().size(),
                                   QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex())}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(InstalledModel, AFetchReplacesAnOtherFileOnlyOnceItIsVerified)
{
    QFile file(installed());
    // WriteOnly truncates, so this replaces the bytes that SetUp installed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(withOneByteChanged(served()));
    // Closed by hand because the object lives until the end of the test, and the bytes must be on
    // disk before the loader reads them.
    file.close();
    server.setHandler([this](const HttpRequest& request) {
        if (request.pathOnly() == "/api/models/test/whisper/tree/main")
            return HttpResponse::json(listing(true));
        // While the hub's bytes arrive, the old file is still whole.
        EXPECT_TRUE(installedBytes() == withOneByteChanged(served()));
        return HttpResponse::withStatus(200, served());
    });
    WhisperModelLoader loader(configuration());

    EXPECT_EQ(waitForTask(loader.downloadModel("tiny", recording(), {})), installed());
    EXPECT_TRUE(installedBytes() == served());
    EXPECT_EQ(fileRequests(), 1);
    // The checking status precedes the first fraction, because the file on disk is compared with
    // the listing before a fetch begins.
    EXPECT_EQ(reports.value(0), ListedModelFile::checkingText());
    EXPECT_EQ(reports.value(1), "0") << "the fetch begins at 0";
    EXPECT_EQ(reports.last(), "1");
}

TEST_F(InstalledModel, AListingThatNeverAnswersLeavesTheFileOnDiskInUseOnceItsLimitPasses)
{
    server.setHandler([](const HttpRequest& request) {
        if (request.pathOnly() == "/api/models/test/whisper/tree/main")
            return HttpResponse::stream("application/json"); // headers, then nothing
        return HttpResponse::withStatus(200, served());
    });
    // The server never answers, so nothing races this limit.
    WhisperModelLoader loader(configuration({std::chrono::milliseconds(50)}));

    EXPECT_EQ(waitForTask(loader.downloadModel("tiny", recording(), {})), installed());
    EXPECT_EQ(server.requestsTo("/api/models/test/whisper/tree/main"), 1);
    EXPECT_EQ(fileRequests(), 0);
    EXPECT_TRUE(installedBytes() == served());
    // Compares the whole list, so a single progress fraction after the status would fail the test.
    EXPECT_EQ(reports, QStringList{ListedModelFile::checkingText()}) << "nothing is downloaded, nor said to be";
}

TEST_F(InstalledModel, AListedFileIsHashedOnceAndTheHashIsRememberedBesideIt)
{
    // Any request is answered with the listing, so a mistaken fetch would receive JSON and not the
    // model.
    server.setHandler([](const HttpRequest&) { return HttpResponse::json(listing(true)); });
    WhisperModelLoader loader(configuration());
    EXPECT_FALSE(VerifiedHashes::remembered(installed()));

    EXPECT_EQ(waitForTask(loader.downloadModel("tiny", recording(), {})), installed());
    EXPECT_EQ(VerifiedHashes::remembered(installed()),
              QCryptographicHash::hash(served(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(reports, QStringList{ListedModelFile::checkingText()});

    // Written in place: another state, so the record no longer names it.
    QFile file(installed());
    // ReadWrite does not truncate: the first byte changes from 'g' to 'x' and the size stays
    // 102000. The record must therefore be dropped by something other than the size.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("x");
    file.close();
    EXPECT_FALSE(VerifiedHashes::remembered(installed()));
}

// --- A disk that fails while the model is read (in a child process, through
// the file-call shim) ---

/// A model larger than the first read that succeeds.
const QByteArray& largeServed()
{
    // 2097152 / 23 is 91180 in whole numbers; with 1000 more, 92180 repeats of 23 bytes make
    // 2120140 bytes, a little over 2 MiB.
    static const QByteArray bytes = QByteArray("ggml large model bytes ").repeated(2 * 1024 * 1024 / 23 + 1000);
    return bytes;
}

QByteArray largeListing()
{
    return listingOf(largeServed().size(), QCryptographicHash::hash(largeServed(), QCryptographicHash::Sha256).toHex());
}

/// What the child's check does: "first" with the failing disk from the start,
/// "verified" after one check on a sound disk.
TEST(WhisperModelReadFailureChild, DISABLED_ChecksTheInstalledModel)
{
    // Needs the environment that the parent test sets up, so it skips itself even when disabled
    // tests are run directly.
    if (!ChildTestRun::isChild())
        GTEST_SKIP();
    const QString models = qEnvironmentVariable("SKIMWELL_TEST_MODELS");
    const bool verifiedFirst = qEnvironmentVariable("SKIMWELL_TEST_MODE") == "verified";
    LoopbackHttpServer server;
    server.setHandler([](const HttpRequest& request) {
        if (request.pathOnly() == "/api/models/test/whisper/tree/main")
            return HttpResponse::json(largeListing());
        return HttpResponse::withStatus(200, largeServed());
    });
    const WhisperModelLoader::Configuration configuration{server.url(), "test/whisper", models, answeringHub};
    if (verifiedFirst) {
        // This loader ends with the block, and the check below uses a new one, so the hash cannot
        // come from the first loader's own members.
        WhisperModelLoader loader(configuration);
        ASSERT_NO_THROW(waitForTask(loader.downloadModel("tiny", {}, {})));
    }
    // Set after the sound check and not by the parent, since that check has to read the whole
    // model without an error.
    qputenv("SKIMWELL_SHIM_ARMED", "1");
    WhisperModelLoader loader(configuration);
    if (verifiedFirst) {
        EXPECT_NO_THROW(waitForTask(loader.downloadModel("tiny", {}, {}))) << "the remembered hash needs no read";
    } else {
        try {
            waitForTask(loader.downloadModel("tiny", {}, {}));
            // Unlike FAIL, this does not return, so the variable is still unset and the request
            // count still checked.
            ADD_FAILURE() << "a model that could not be read was handed on";
        } catch (const FileError& error) {
            // The system's text for EIO: the cause reaches the caller as a read error and not as a
            // mismatch with the listing.
            EXPECT_EQ(error.reason(), "Input/output error");
            EXPECT_TRUE(error.message().contains("could not be read")) << error.message().toStdString();
        }
    }
    qunsetenv("SKIMWELL_SHIM_ARMED");
    // The hub would serve the right bytes, so a loader that took the read error for a bad file
    // could fetch and seem to succeed; the count rules that out.
    EXPECT_EQ(server.requestsTo("/test/whisper/resolve/main/ggml-tiny.bin"), 0) << "nothing fetched in its place";
}

struct ReadFailureCase {
    const char* name;
    // Passed to the child through the environment; the child compares it with "verified" and
    // treats any other text as the first check.
    const char* mode;
};

class WhisperModelReadFailure : public ::testing::TestWithParam<ReadFailureCase>
{
};

// Installs the large model, runs the child against it with the shim preloaded, and then reads the
// file in this process, where the shim's settings do not apply.
TEST_P(WhisperModelReadFailure, IsSaidAsSuchAndNeverCostsTheFile)
{
    QTemporaryDir folder;
    const QString installed = folder.filePath("Models/test/whisper/ggml-tiny.bin");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
    {
        QFile file(installed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(largeServed());
    }
    QProcessEnvironment environment;
    environment.insert("SKIMWELL_CHILD_DATA_HOME", folder.filePath("data"));
    environment.insert("SKIMWELL_CHILD_CONFIG_HOME", folder.filePath("config"));
    environment.insert("SKIMWELL_TEST_MODELS", folder.filePath("Models"));
    environment.insert("SKIMWELL_TEST_MODE", GetParam().mode);
    environment.insert("LD_PRELOAD", SKIMWELL_FILE_CALL_SHIM);
    // Has to come after the file is written, as canonicalFilePath returns an empty string for a
    // path that does not exist. It also resolves symbolic links in the temporary folder's path.
    environment.insert("SKIMWELL_SHIM_EIO_FILE", QFileInfo(installed).canonicalFilePath());
    // 1048576 is less than half of the model's 2120140 bytes, so the limit falls inside the file
    // and not at its end.
    environment.insert("SKIMWELL_SHIM_EIO_AFTER", QString::number(1024 * 1024));

    // The filter must match the suite and test name above, including the DISABLED_ prefix;
    // renaming one means renaming the other.
    const ChildTestRun child
        = ChildTestRun::run("WhisperModelReadFailureChild.DISABLED_ChecksTheInstalledModel", environment);
    EXPECT_EQ(child.end, ChildTestRun::End::passed) << child.output.toStdString();

    QFile file(installed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == largeServed()) << "the model on disk stays byte for byte";
}

INSTANTIATE_TEST_SUITE_P(Moments, WhisperModelReadFailure,
                         ::testing::Values(ReadFailureCase{"at the first check", "first"},
                                           ReadFailureCase{"after a check that verified it", "verified"}),
                         [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
