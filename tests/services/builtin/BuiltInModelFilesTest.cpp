// Fetching an on-device model's files from a loopback server playing the
// model hub: the listing and what it selects, resumed (206) and restarted
// (200) files, progress, a refused file, the offline fallback and listings
// that name paths outside the model folder.
#include "platform/net/ResumableDownload.h"
#include "platform/tasks/CancellationError.h"
#include "services/builtin/BuiltInSummaryService.h"
#include "support/FileContents.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString modelID = "acme/tiny";

// Makes content whose pattern starts at seed and repeats every 251 bytes, so pieces joined at a
// wrong offset show up unless the shift is a multiple of 251. Byte 1000 is seed + 247, because
// 1000 = 3 * 251 + 247. Sums beyond the range of char wrap around.
QByteArray bytes(qsizetype size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(seed + i % 251);
    return data;
}

// A model repository on the loopback hub: files with contents, listed with
// their sizes unless told otherwise.
class LoopbackHub
{
public:
    explicit LoopbackHub(LoopbackHttpServer& server) : m_server(server)
    {
        // The handler keeps this object's address, so the hub must stay where it is while the
        // server answers requests.
        server.setHandler([this](const HttpRequest& request) { return answer(request); });
    }

    void addFile(const QString& path, const QByteArray& content) { addEntry(path, content, content.size()); }
    // Takes the listed size apart from the content, so that a test can make the listing disagree
    // with what is served. Without a size the key is left out, as for a directory.
    void addEntry(const QString& path, const QByteArray& content, std::optional<qint64> listedSize,
                  const QString& type = "file")
    {
        QJsonObject entry{{"type", type}, {"path", path}, {"oid", "abc"}};
        if (listedSize)
            entry.insert("size", double(*listedSize));
        // The listing keeps the order in which entries were added, which lets tests compare it
        // with the order of the requests.
        m_listing.append(entry);
        m_files.insert(path, content);
    }
    void refuse(const QString& path, int status) { m_refused.insert(path, status); }
    void ignoreRanges() { m_honourRanges = false; }
    void failListing(int status) { m_listingStatus = status; }

    // Reads the server's own log, so refused and repeated requests are included, in the order they
    // came. "/acme/tiny/resolve/main/config.json" gives "config.json"; requests for the listing
    // are left out.
    QStringList fileRequests() const
    {
        QStringList paths;
        for (const HttpRequest& request : m_server.requests()) {
            if (request.pathOnly().contains("/resolve/main/"))
                paths.append(request.pathOnly().section("/resolve/main/", 1));
        }
        return paths;
    }
    // Gives the Range header of the first request for the path; later requests for it are not
    // looked at. An empty result means that the file was requested without a range, while the text
    // below means that it was not requested, so a check for emptiness also proves the request.
    QByteArray rangeOf(const QString& path) const
    {
        for (const HttpRequest& request : m_server.requests()) {
            if (request.pathOnly().endsWith("/resolve/main/" + path))
                return request.header("range");
        }
        return "(not requested)";
    }

private:
    // Plays both halves of the hub: the listing under /api/models and the contents under
    // /resolve/main/. A refusal is looked up before the range, so a refused file gets its status
    // whether or not the client resumes.
    HttpResponse answer(const HttpRequest& request)
    {
        const QString path = request.pathOnly();
        if (path == "/api/models/" + modelID + "/tree/main") {
            if (m_listingStatus != 200)
                return HttpResponse::withStatus(m_listingStatus, "{}");
            return HttpResponse::json(QJsonDocument(m_listing).toJson(QJsonDocument::Compact));
        }
        const QString prefix = "/" + modelID + "/resolve/main/";
        if (!path.startsWith(prefix))
            return HttpResponse::withStatus(404);
        const QString file = path.mid(prefix.size());
        if (m_refused.contains(file))
            return HttpResponse::withStatus(m_refused.value(file), "denied");
        // A path that was not added yields empty content here, not a 404.
        const QByteArray content = m_files.value(file);
        const QByteArray range = request.header("range");
        if (m_honourRanges && range.startsWith("bytes=")) {
            // For "bytes=1000-" the dash is at index 10, so four characters from index 6 are read:
            // 1000. An end after the dash is ignored, and the answer runs to the end of the file.
            const qint64 from = range.mid(6, range.indexOf('-') - 6).toLongLong();
            // A range that starts at or after the end has no byte to send; this includes a start
            // equal to the size.
            if (from >= content.size())
                return HttpResponse::withStatus(416);
            // Resuming 5000 bytes at 1000 sends 4000 bytes with "bytes 1000-4999/5000": the last
            // position is inclusive, hence the size minus one.
            return HttpResponse::withStatus(206, content.mid(from))
                .withHeader("Content-Range", "bytes " + QByteArray::number(from) + "-"
                                + QByteArray::number(content.size() - 1) + "/" + QByteArray::number(content.size()));
        }
        return HttpResponse::withStatus(200, content);
    }

    LoopbackHttpServer& m_server;
    QJsonArray m_listing;
    QMap<QString, QByteArray> m_files;
    QMap<QString, int> m_refused;
    bool m_honourRanges = true;
    int m_listingStatus = 200;
};

// Joins a service to a loopback hub and a temporary folder. A test fills the hub, may place files
// on disk beforehand, runs ensure() or failure(), and then compares the files, the request log and
// the progress reports.
class BuiltInModelFilesTest : public ::testing::Test
{
protected:
    BuiltInModelFilesTest()
        : service(BuiltInSummaryService::Configuration{server.url(), folder.filePath("Models"),
                                                       folder.filePath("Models/MLX")})
    {
        // Waits for the migration to end, so that it does not run alongside the files a test
        // places.
        service.startupMigration().waitForFinished();
    }

    QString modelFolder() const { return service.modelDirectory(modelID); }
    QString inModel(const QString& path) const { return modelFolder() + "/" + path; }
    // Runs one load to its end and rethrows its exception. The reports add up over several calls,
    // since nothing clears them.
    void ensure(std::stop_token token = {})
    {
        waitForTask(service.ensureModelFiles(modelID, modelFolder(),
                                             [this](qint64 completed, qint64 total) { reports.append({completed, total}); },
                                             token));
    }
    // A failed ASSERT_TRUE returns from this helper alone; the failure is recorded, but the
    // calling test goes on.
    static void write(const QString& path, const QByteArray& content) { ASSERT_TRUE(writeFile(path, content)); }
    static QByteArray read(const QString& path) { return readFile(path); }
    // Turns the expected exception into a value to inspect. Exceptions of other types pass through
    // to the test. If the load succeeds, a failure is recorded, and the error returned at the end
    // merely satisfies the return type.
    BuiltInSummaryError failure()
    {
        try {
            ensure();
        } catch (const BuiltInSummaryError& error) {
            return error;
        }
        ADD_FAILURE() << "the load did not fail";
        return BuiltInSummaryError::invalidModelID("none");
    }

    // Members are built in this order, and the service's configuration reads the server's URL and
    // the folder's paths, so both must stay above the service. The hub needs the server in the
    // same way.
    QTemporaryDir folder;
    LoopbackHttpServer server;
    LoopbackHub hub{server};
    BuiltInSummaryService service;
    QList<QPair<qint64, qint64>> reports;
};

// Names a model type that the load accepts, so tests using it get past the check of the
// configuration and on to the weights.
const QByteArray config = R"({"model_type":"qwen3"})";
const QByteArray weights = bytes(5000, 'a');

TEST_F(BuiltInModelFilesTest, FetchesTheSelectedFilesIntoTheModelFolder)
{
    hub.addFile("config.json", config);
    hub.addFile("README.md", "# tiny");
    // The unusual capitals check that the suffix is matched without regard to case.
    hub.addFile("model.SafeTensors", weights);
    hub.addFile("chat_template.jinja", "{{ messages }}");
    // A directory entry has no size; it must neither be fetched nor make the listing unusable.
    hub.addEntry("nested", {}, std::nullopt, "directory");
    ensure();
    // The slash of the id becomes an underscore, so the model gets a single folder directly under
    // Models/MLX.
    EXPECT_EQ(modelFolder(), folder.filePath("Models/MLX/acme_tiny"));
    EXPECT_EQ(hub.fileRequests(), (QStringList{"config.json", "model.SafeTensors", "chat_template.jinja"}));
    EXPECT_EQ(read(inModel("config.json")), config);
    EXPECT_EQ(read(inModel("model.SafeTensors")), weights);
    EXPECT_FALSE(QFile::exists(inModel("README.md")));
    // 14 is the length of "{{ messages }}". With 22 bytes of config.json and 5000 of weights the
    // total is 5036; README.md is not selected and does not count.
    const qint64 total = config.size() + weights.size() + 14;
    ASSERT_GE(reports.size(), 4);
    EXPECT_EQ(reports.first(), qMakePair(qint64(0), total));
    EXPECT_EQ(reports.last(), qMakePair(total, total));
}

TEST_F(BuiltInModelFilesTest, CompleteFilesAreNotFetchedOrReported)
{
    hub.addFile("config.json", config);
    hub.addFile("model.safetensors", weights);
    write(inModel("config.json"), config);
    write(inModel("model.safetensors"), weights);
    ensure();
    // Both files have their listed size on disk, so the listing is the sole request and the
    // progress callback is not called.
    EXPECT_TRUE(hub.fileRequests().isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(BuiltInModelFilesTest, AnEmptyListedFileIsFetchedAgainEveryTimeWithoutARange)
{
    hub.addFile("config.json", config);
    // With a listed size of zero, the file left by the first load does not count as complete, so
    // the second load asks for it again.
    hub.addFile("generation_config.json", "");
    write(inModel("config.json"), config);
    ensure();
    ensure();
    EXPECT_EQ(hub.fileRequests(), (QStringList{"generation_config.json", "generation_config.json"}));
    EXPECT_TRUE(hub.rangeOf("generation_config.json").isEmpty());
}

TEST_F(BuiltInModelFilesTest, AnUnfinishedFileResumesWithARange)
{
    hub.addFile("config.json", config);
    hub.addFile("model.safetensors", weights);
    write(inModel("config.json"), config);
    // The first 1000 of 5000 bytes are in place under the partial name, so the request starts at
    // offset 1000 and the hub sends the remaining 4000.
    write(ResumableDownload::partialPath(inModel("model.safetensors")), weights.left(1000));
    ensure();
    EXPECT_EQ(hub.rangeOf("model.safetensors"), "bytes=1000-");
    EXPECT_EQ(read(inModel("model.safetensors")), weights);
    const qint64 total = config.size() + weights.size();
    // The first report counts the complete config.json but not yet the 1000 partial bytes: 22 of
    // 5022.
    EXPECT_EQ(reports.first(), qMakePair(qint64(config.size()), total));
    EXPECT_EQ(reports.last(), qMakePair(total, total));
}

TEST_F(BuiltInModelFilesTest, AServerThatAnswersTheWholeFileStartsItAgain)
{
    hub.ignoreRanges();
    hub.addFile("model.safetensors", weights);
    // These bytes differ from the beginning of the weights, so the final comparison fails if they
    // are kept in front of the full answer.
    write(ResumableDownload::partialPath(inModel("model.safetensors")), bytes(1000, 'z'));
    ensure();
    EXPECT_EQ(hub.rangeOf("model.safetensors"), "bytes=1000-");
    EXPECT_EQ(read(inModel("model.safetensors")), weights);
}

TEST_F(BuiltInModelFilesTest, AFileLongerThanListedIsFetchedFromTheStart)
{
    hub.addFile("model.safetensors", weights);
    write(inModel("model.safetensors"), weights + "trailing garbage");
    // Both the finished and the partial file exceed the listed 5000 bytes, at 5016 and 5004.
    // Neither can be continued, so the request carries no range.
    write(ResumableDownload::partialPath(inModel("model.safetensors")), weights + "more");
    ensure();
    EXPECT_TRUE(hub.rangeOf("model.safetensors").isEmpty());
    EXPECT_EQ(read(inModel("model.safetensors")), weights);
}

TEST_F(BuiltInModelFilesTest, ARefusedFileFailsTheLoadAndKeepsWhatCameBefore)
{
    hub.addFile("config.json", config);
    hub.addFile("model.safetensors", weights);
    hub.addFile("tokenizer.json", "{}");
    hub.refuse("model.safetensors", 403);
    const BuiltInSummaryError error = failure();
    EXPECT_EQ(error.kind(), BuiltInSummaryError::Case::downloadFailed);
    EXPECT_EQ(error.message().toStdString(), "Downloading model.safetensors failed (HTTP 403).");
    EXPECT_EQ(read(inModel("config.json")), config);
    EXPECT_FALSE(QFile::exists(inModel("model.safetensors")));
    // Files are fetched one after another in this case, and the refusal ends the load:
    // tokenizer.json, listed third, is not requested.
    EXPECT_EQ(hub.fileRequests(), (QStringList{"config.json", "model.safetensors"}));
}

TEST_F(BuiltInModelFilesTest, AFileOfAnotherSizeThanListedFailsTheLoad)
{
    hub.addFile("config.json", config);
    // The listing promises 6000 bytes and the hub sends 5000. The mismatch surfaces as a
    // DownloadError, which failure() does not catch, hence the try block here.
    hub.addEntry("model.safetensors", weights, weights.size() + 1000);
    try {
        ensure();
        FAIL() << "the load did not fail";
    } catch (const DownloadError& error) {
        EXPECT_TRUE(error.message().contains("were listed")) << error.what();
    }
    // Content of the wrong size must not appear under the final name, where a later load could
    // take it for the model's file.
    EXPECT_FALSE(QFile::exists(inModel("model.safetensors")));
}

TEST_F(BuiltInModelFilesTest, AListingWithANegativeSizeIsNotUsed)
{
    hub.addFile("config.json", config);
    // One bad entry spoils the whole listing: config.json, which is listed correctly, is not
    // fetched either. With no config.json on disk there is nothing to fall back on, so the load
    // fails.
    hub.addEntry("model.safetensors", weights, -1);
    EXPECT_EQ(failure().kind(), BuiltInSummaryError::Case::modelListingFailed);
    EXPECT_TRUE(hub.fileRequests().isEmpty());
}

TEST_F(BuiltInModelFilesTest, ManyExtraJsonFilesAreNotFetched)
{
    hub.addFile("config.json", config);
    // The suffix .json alone does not select a file; these names are listed with valid sizes and
    // still passed over.
    for (int i = 0; i < 3000; ++i)
        hub.addFile(QString("extra-%1.json").arg(i), "{}");
    hub.addFile("model.safetensors", weights);
    ensure();
    EXPECT_EQ(hub.fileRequests(), (QStringList{"config.json", "model.safetensors"}));
}

TEST_F(BuiltInModelFilesTest, ProgressWithinAFileComesEveryFourMebibytes)
{
    // Four-mebibyte steps fit three times into 13 MiB, at 4, 8 and 12, and leave a remainder of 1
    // MiB and 5 bytes that is no full step.
    const QByteArray large = bytes(13 * 1024 * 1024 + 5, 'q');
    hub.addFile("model.safetensors", large);
    ensure();
    ASSERT_GE(reports.size(), 4);
    EXPECT_EQ(reports.first().first, 0);
    // Leaves out the last two reports, for the file's end and the total, as they may follow at
    // less than a full step. With six reports, the pairs 0-1, 1-2 and 2-3 are compared.
    for (qsizetype i = 0; i + 3 < reports.size(); ++i)
        EXPECT_GE(reports[i + 1].first - reports[i].first, BuiltInSummaryService::progressStep);
    EXPECT_EQ(reports.last(), qMakePair(qint64(large.size()), qint64(large.size())));
    EXPECT_LE(reports.size(), 2 + 3 + 1); // first, three steps, the file's end, the total
}

TEST_F(BuiltInModelFilesTest, OfflineWithAConfigFileUsesTheFolderAsItIs)
{
    hub.failListing(404);
    // A config.json on disk is enough to go on when the listing fails; the ten bytes of partial
    // weights beside it are not resumed.
    write(inModel("config.json"), config);
    write(ResumableDownload::partialPath(inModel("model.safetensors")), weights.left(10));
    ensure();
    EXPECT_TRUE(hub.fileRequests().isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(BuiltInModelFilesTest, OfflineWithoutAConfigFileFailsTheListing)
{
    // Lets the system choose a free port and closes it again, so that a connection to it is
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    BuiltInSummaryService offline(BuiltInSummaryService::Configuration{
        QUrl("http://127.0.0.1:" + QString::number(port)), folder.filePath("Models"), folder.filePath("Models/MLX")});
    try {
        // The folder is the fixture's and holds no config.json, so there is no fallback. The
        // progress callback is left empty.
        waitForTask(offline.ensureModelFiles(modelID, modelFolder(), {}, {}));
        FAIL() << "the load did not fail";
    } catch (const BuiltInSummaryError& error) {
        EXPECT_EQ(error.kind(), BuiltInSummaryError::Case::modelListingFailed);
        EXPECT_EQ(error.detail(), modelID);
    }
}

TEST_F(BuiltInModelFilesTest, AnInvalidIdAsksNothing)
{
    try {
        // An id without a slash is rejected before the listing is requested, as the empty request
        // log shows.
        waitForTask(service.ensureModelFiles("tiny", service.modelDirectory("tiny"), {}, {}));
        FAIL() << "the load did not fail";
    } catch (const BuiltInSummaryError& error) {
        EXPECT_EQ(error.kind(), BuiltInSummaryError::Case::invalidModelID);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// One listed path that leads out of the model folder; the name becomes the end of the test's name.
struct Escape {
    const char* name;
    QString path;
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class BuiltInModelFilesEscape : public BuiltInModelFilesTest, public ::testing::WithParamInterface<Escape>
{
};

TEST_P(BuiltInModelFilesEscape, AListingThatLeavesTheFolderIsRefused)
{
    hub.addFile("config.json", config);
    // The hub would serve this path if asked, so an empty request log shows that the listing
    // itself was rejected.
    hub.addFile(GetParam().path, "{\"evil\":true}");
    EXPECT_EQ(failure().kind(), BuiltInSummaryError::Case::modelListingFailed);
    EXPECT_TRUE(hub.fileRequests().isEmpty());
    // Seen from Models/MLX/acme_tiny, "../escaped.json" lands in Models/MLX, while
    // "sub/../../../escaped.json" enters sub, leaves it and climbs two levels to Models. These two
    // checks cover those places.
    EXPECT_FALSE(QFile::exists(folder.filePath("Models/MLX/escaped.json")));
    EXPECT_FALSE(QFile::exists(folder.filePath("Models/escaped.json")));

    write(inModel("config.json"), config); // with a usable folder the load goes on without fetching
    ensure();
    EXPECT_TRUE(hub.fileRequests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Paths, BuiltInModelFilesEscape,
                         ::testing::Values(Escape{"ClimbsOut", "../escaped.json"},
                                           Escape{"ClimbsTwoLevels", "sub/../../../escaped.json"},
                                           Escape{"Absolute", "/tmp/skimwell-escaped.json"}),
                         [](const ::testing::TestParamInfo<Escape>& info) { return std::string(info.param.name); });

// A family the runtime cannot run is refused once its small config.json is
// in, before the weights are asked for.
TEST_F(BuiltInModelFilesTest, AModelTypeTheRuntimeCannotRunIsRefusedBeforeItsWeights)
{
    // The weights are listed first, so the request log shows that config.json is taken ahead of
    // the listing's order.
    hub.addFile("model.safetensors", weights);
    hub.addFile("config.json", R"({"model_type":"gemma3","hidden_size":64})");
    const BuiltInSummaryError error = failure();
    EXPECT_EQ(error.kind(), BuiltInSummaryError::Case::unsupportedModel);
    EXPECT_EQ(error.message().toStdString(),
              "\u201C" + modelID.toStdString()
                  + "\u201D is a model of type \u201Cgemma3\u201D, which the on-device runtime can't run \u2014 it "
                    "runs the Qwen 3 and Llama 3 families. Choose another model in Settings.");
    EXPECT_EQ(hub.fileRequests(), QStringList{"config.json"});

    // A config.json already on disk is read without asking for it again.
    ASSERT_EQ(failure().kind(), BuiltInSummaryError::Case::unsupportedModel);
    EXPECT_EQ(hub.fileRequests(), QStringList{"config.json"});
}

// Qwen 3 is the configuration of every other test here.
TEST_F(BuiltInModelFilesTest, ALlamaModelIsFetched)
{
    hub.addFile("config.json", R"({"model_type":"llama"})");
    hub.addFile("model.safetensors", weights);
    ensure();
    EXPECT_EQ(read(inModel("model.safetensors")), weights);
}

TEST_F(BuiltInModelFilesTest, CancellationStopsBeforeTheNextFile)
{
    hub.addFile("config.json", config);
    hub.addFile("model.safetensors", weights);
    std::stop_source stop;
    bool stopped = false;
    auto task = service.ensureModelFiles(modelID, modelFolder(),
                                         [&](qint64 completed, qint64) {
                                             // The count reaches 22 once config.json is in, so the
                                             // stop is requested from within the progress
                                             // callback, between the two files. The load must
                                             // notice it before it asks for the weights.
                                             if (completed >= config.size() && !stopped) {
                                                 stopped = true;
                                                 stop.request_stop();
                                             }
                                         },
                                         stop.get_token());
    EXPECT_THROW(waitForTask(task), CancellationError);
    EXPECT_EQ(hub.fileRequests(), QStringList{"config.json"});
}

} // namespace
