// A Summarizer over the on-device generator and the project's own runtime and a tiny
// random-weight model of each family in the model folder: the model loads
// once, the reply streams as growing text and ends as the summary, and a
// folder that is no model fails with the runtime's error.
#include "services/builtin/OnDeviceSummaryReports.h"
#include "TinyLanguageModel.h"

#include "library/settings/AppSettings.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/tasks/CancellationError.h"
#include "services/builtin/BuiltInSummaryService.h"
#include "services/summary/Summarizer.h"
#include "support/TestCaseName.h"
#include "support/WaitForTask.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using llm::test::Family;

// The server is destroyed on return, which closes the port again; its number is read before that.
// Connections to it are then refused.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// A model family to run the tests with, and the name that ends up in the test's name.
struct FamilyCase {
    const char* name;
    Family family;
};

// Runs a Summarizer over a service whose hub cannot be reached, so a test must put the model into
// the folder before it asks for a summary.
class BuiltInSummaryRealModelTest : public ::testing::TestWithParam<FamilyCase>
{
protected:
    BuiltInSummaryRealModelTest()
        : service(BuiltInSummaryService::Configuration{
                                QUrl("http://127.0.0.1:" + QString::number(closedPort())), folder.filePath("Models"),
                                folder.filePath("Models/MLX")})
    {
        service.startupMigration().waitForFinished();
    }

    QCoro::Task<QString> summarize(const QString& modelID, const QList<TranscriptSegment>& segments,
                                   ProgressHandler onProgress, TextSink onText, std::stop_token token)
    {
        SummaryRequest request{.title = "Rivers", .segments = segments, .model = {.name = modelID}, .prompts = settings};
        return summarizer.summarize(std::move(request), std::move(onProgress), std::move(onText), std::move(token));
    }

    // The service takes its paths from the folder and the summarizer is built on the service, so
    // this order must be kept.
    QTemporaryDir folder;
    AppSettings settings{SettingsStore::shared()};
    BuiltInSummaryService service;
    Summarizer summarizer{service};
};

TEST_P(BuiltInSummaryRealModelTest, ATinyModelInTheModelFolderWritesTheSummary)
{
    const QString modelID = "acme/tiny";
    // With the listing out of reach, the load uses this folder as it is, so the model has to be
    // complete before summarize() is called.
    writeTinyLanguageModel(service.modelDirectory(modelID), GetParam().family);

    QStringList partials;
    QList<WorkProgress> statuses;
    const QList<TranscriptSegment> segments{{0, 3, "Hello and welcome."}, {3, 8, "Today we talk about rivers."}};
    const QString summary = waitForTask(
        summarize(modelID, segments, OnDeviceSummaryReports::recorder(statuses),
                  OnDeviceSummaryReports::textRecorder(partials), {}));

    QList<OnDeviceSummaryReports::Kind> events;
    for (const WorkProgress& status : statuses)
        events.append(OnDeviceSummaryReports::kindOf(status));
    EXPECT_EQ(events, (QList<OnDeviceSummaryReports::Kind>{OnDeviceSummaryReports::Kind::loadingModel,
                                                           OnDeviceSummaryReports::Kind::generating}));
    // Random weights may end the reply at once. Then no partial text was reported, and the summary
    // must be empty too.
    EXPECT_EQ(summary, partials.isEmpty() ? QString() : partials.last());
    // Each report holds the whole text so far, and it must grow strictly: after "ab", "abc"
    // passes, while "ab" again or "b" fails.
    for (int i = 1; i < partials.size(); ++i)
        EXPECT_TRUE(partials[i].startsWith(partials[i - 1]) && partials[i].size() > partials[i - 1].size());
    // A replacement character would hint at bytes turned into text before their character was
    // complete.
    EXPECT_FALSE(summary.contains(QChar::ReplacementCharacter));
    EXPECT_NE(service.container(), nullptr);

    // Asking again gives a task that is finished without a turn of the event loop and yields the
    // same container.
    const auto again = service.modelTask(modelID);
    EXPECT_TRUE(again->isFinished()) << "the loaded model is reused";
    EXPECT_EQ(waitForTask(again->result()), service.container());
}

TEST_P(BuiltInSummaryRealModelTest, AStoppedReplyIsACancellationNotASummary)
{
    const QString modelID = "acme/tiny";
    writeTinyLanguageModel(service.modelDirectory(modelID), GetParam().family);
    std::stop_source stop;
    // The stop is requested before the summary begins, yet the model still gets loaded: the load
    // belongs to the service, and the token ends just the summary.
    stop.request_stop();
    EXPECT_THROW(waitForTask(summarize(modelID, {{0, 1, "Hi."}}, {}, {}, stop.get_token())),
                 CancellationError);
    EXPECT_NE(service.container(), nullptr) << "the load is not cancelled with the summary";
}

TEST_P(BuiltInSummaryRealModelTest, AFolderWithoutWeightsFailsWithTheRuntimesError)
{
    const QString modelID = "acme/broken";
    QDir().mkpath(service.modelDirectory(modelID));
    QFile config(service.modelDirectory(modelID) + "/config.json");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // An accepted model type gets the folder past the check of its configuration, so the failure
    // comes from the runtime, which finds no weights.
    config.write("{\"model_type\": \"qwen3\"}");
    config.close();
    try {
        waitForTask(summarize(modelID, {{0, 1, "Hi."}}, {}, {}, {}));
        FAIL() << "the summary did not fail";
    } catch (const std::exception& error) {
        EXPECT_FALSE(QString::fromUtf8(error.what()).isEmpty());
    }
    // A failed load must leave no container behind that a later summary could take for a loaded
    // model.
    EXPECT_EQ(service.container(), nullptr);
}

// Runs the three tests above once for each family.
INSTANTIATE_TEST_SUITE_P(Families, BuiltInSummaryRealModelTest,
                         ::testing::Values(FamilyCase{"Qwen3", Family::Qwen3}, FamilyCase{"Llama", Family::Llama}),
                         [](const auto& info) { return testCaseName(info.param.name); });

} // namespace
