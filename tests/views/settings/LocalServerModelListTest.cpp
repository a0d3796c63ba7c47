// The local server's model list: the reply's shape, the order of the ids, the
// outcome of each kind of answer from a loopback server, superseded and late
// replies, and how the pane's model selection follows a listing.
//
// A loopback reply never races a short time-out: the lists that are answered
// wait as long as only a hung server makes them; the time-out is tested with
// a short one against a server that never answers.
#include "SettingsTestFixture.h"

#include "services/localserver/LocalServerModelList.h"
#include "support/TestCaseName.h"

#include <QLabel>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QSignalSpy>

namespace {

using namespace std::chrono_literals;

// --- The reply's shape ---

struct ShapeCase {
    const char* name;
    QByteArray body;
    std::optional<QStringList> ids;
};

class ModelListShape : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(ModelListShape, OnlyTheDocumentedShapeIsAModelList)
{
    EXPECT_EQ(LocalServerModelList::parseModelList(GetParam().body), GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ModelListShape,
    ::testing::Values(
        ShapeCase{"ids_in_reply_order", R"({"data":[{"id":"b"},{"id":"a"}]})", QStringList{"b", "a"}},
        ShapeCase{"other_members_ignored", R"({"object":"list","data":[{"id":"x","owned_by":"me","created":1}]})",
                  QStringList{"x"}},
        ShapeCase{"empty_list", R"({"data":[]})", QStringList{}},
        ShapeCase{"duplicates_kept", R"({"data":[{"id":"x"},{"id":"x"}]})", QStringList{"x", "x"}},
        ShapeCase{"no_data", R"({"models":[{"id":"x"}]})", std::nullopt},
        ShapeCase{"data_not_an_array", R"({"data":{"id":"x"}})", std::nullopt},
        ShapeCase{"entry_without_id", R"({"data":[{"id":"x"},{"name":"y"}]})", std::nullopt},
        ShapeCase{"id_not_text", R"({"data":[{"id":7}]})", std::nullopt},
        ShapeCase{"entry_not_an_object", R"({"data":["x"]})", std::nullopt},
        ShapeCase{"top_level_array", R"([{"id":"x"}])", std::nullopt},
        ShapeCase{"html_page", "<html><body>It works</body></html>", std::nullopt},
        ShapeCase{"empty_body", "", std::nullopt}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(LocalServerModelListOrder, SortsByCodePointKeepingDuplicates)
{
    EXPECT_EQ(LocalServerModelList::sortedByCodePoint({"b", "A", "a"}), (QStringList{"A", "a", "b"}));
    EXPECT_EQ(LocalServerModelList::sortedByCodePoint({"m", "M", "m"}), (QStringList{"M", "m", "m"}));
    // U+1F600 comes after U+FF21 by code point, though its UTF-16 form sorts first.
    const QString fullwidthA = QString(QChar(0xFF21));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(LocalServerModelList::sortedByCodePoint({emoji, fullwidthA}), (QStringList{fullwidthA, emoji}));
}

// --- Reconciling the selection ---

struct ReconcileCase {
    const char* name;
    QStringList models;
    QString saved;
    QString selection;
};

class ReconcileSelection : public ::testing::TestWithParam<ReconcileCase>
{
};

TEST_P(ReconcileSelection, ChoosesTheSelection)
{
    EXPECT_EQ(LocalServerModelList::reconciledSelection(GetParam().models, GetParam().saved), GetParam().selection);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReconcileSelection,
    ::testing::Values(ReconcileCase{"saved_and_listed", {"a", "llama3.2", "z"}, "llama3.2", "llama3.2"},
                      ReconcileCase{"saved_not_listed_is_custom", {"a", "b"}, "mistral", "custom"},
                      ReconcileCase{"saved_differs_in_case_is_custom", {"Llama"}, "llama", "custom"},
                      ReconcileCase{"nothing_saved_takes_the_first", {"a", "b"}, "", "a"},
                      ReconcileCase{"nothing_saved_and_no_models_is_custom", {}, "", "custom"},
                      ReconcileCase{"saved_with_no_models_is_custom", {}, "llama3.2", "custom"}),
    [](const auto& info) { return testCaseName(info.param.name); });

// --- Fetching from a loopback server ---

class LocalServerModelListTest : public SettingsTestFixture
{
protected:
    void SetUp() override
    {
        SettingsTestFixture::SetUp();
        settings.setSummaryProvider(SummaryProvider::local);
        settings.setLocalServerURL(server.url("/v1").toString());
    }
    bool waitForOutcome(LocalServerModelList& list)
    {
        return QTest::qWaitFor([&] { return list.message() != LocalServerModelList::lookingText(); }, 60'000);
    }
    LoopbackHttpServer server;
    LocalServerModelList list{settings, 60s};
};

TEST_F(LocalServerModelListTest, AListingGivesTheSortedIdsAndNoMessage)
{
    server.enqueue(HttpResponse::json(R"({"data":[{"id":"b"},{"id":"A"},{"id":"a"}]})"));
    list.fetch();
    EXPECT_EQ(list.message(), LocalServerModelList::lookingText());
    ASSERT_TRUE(waitForOutcome(list));
    EXPECT_EQ(list.models(), (QStringList{"A", "a", "b"}));
    EXPECT_EQ(list.message(), std::nullopt);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).method, "GET");
    EXPECT_EQ(server.requests().at(0).path, "/v1/models");
}

struct OutcomeCase {
    const char* name;
    HttpResponse response;
    QString message;
};

class ModelListOutcomes : public LocalServerModelListTest, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(ModelListOutcomes, EndInTheirMessageWithAnEmptyList)
{
    // A listing first, so that each failure is seen to empty it.
    server.enqueue(HttpResponse::json(R"({"data":[{"id":"old"}]})"));
    list.fetch();
    ASSERT_TRUE(waitForOutcome(list));
    ASSERT_EQ(list.models(), QStringList{"old"});

    server.enqueue(GetParam().response);
    list.fetch();
    EXPECT_EQ(list.models(), QStringList{"old"}) << "the list stays while the request runs";
    ASSERT_TRUE(waitForOutcome(list));
    EXPECT_EQ(list.message(), GetParam().message);
    EXPECT_TRUE(list.models().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ModelListOutcomes,
    ::testing::Values(OutcomeCase{"empty_list", HttpResponse::json(R"({"data":[]})"),
                                  LocalServerModelList::emptyListText()},
                      OutcomeCase{"html_page", HttpResponse::text("<html>Ollama is running</html>", "text/html"),
                                  LocalServerModelList::notAModelListText()},
                      OutcomeCase{"not_found", HttpResponse::withStatus(404, R"({"data":[{"id":"x"}]})"),
                                  LocalServerModelList::notAModelListText()},
                      OutcomeCase{"server_error", HttpResponse::withStatus(500),
                                  LocalServerModelList::notAModelListText()},
                      OutcomeCase{"wrong_shape", HttpResponse::json(R"({"data":[{"name":"x"}]})"),
                                  LocalServerModelList::notAModelListText()}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(LocalServerModelListTest, AStoppedServerCannotBeReached)
{
    auto stopped = std::make_unique<LoopbackHttpServer>();
    settings.setLocalServerURL(stopped->url("/v1").toString());
    stopped.reset();
    list.fetch();
    ASSERT_TRUE(waitForOutcome(list));
    EXPECT_EQ(list.message(), LocalServerModelList::unreachableText());
}

struct LimitCase {
    const char* name;
    HttpResponse response;
    LocalServerModelList::Limits limits;
    QString message;
};

class ModelListLimits : public LocalServerModelListTest, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(ModelListLimits, EndTheWaitWithAMessage)
{
    LocalServerModelList bounded(settings, GetParam().limits);
    server.enqueue(GetParam().response);
    bounded.fetch();
    ASSERT_TRUE(waitForOutcome(bounded));
    EXPECT_EQ(bounded.message(), GetParam().message);
    EXPECT_TRUE(bounded.models().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ModelListLimits,
    ::testing::Values(
        // Never silent for the 5 s, never done: the whole wait is what ends it.
        LimitCase{"dripping_server", HttpResponse::drip(" ", 20ms), {5s, {1024 * 1024, 300ms}},
                  LocalServerModelList::unreachableText()},
        LimitCase{"reply_over_the_size",
                  HttpResponse::json(R"({"data":[)" + QByteArray(R"({"id":"m"},)").repeated(200) + R"({"id":"m"}]})"),
                  {5s, {1024, 60s}}, LocalServerModelList::tooLargeText(1024)}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST(LocalServerModelListText, NamesTheSizeLimit)
{
    EXPECT_EQ(LocalServerModelList::tooLargeText(1024 * 1024),
              QString::fromUtf8("The server answered with more than 1 MB — too much for a model list."));
}

struct AddressCase {
    const char* name;
    QString address;
};

class UnusableAddresses : public LocalServerModelListTest, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(UnusableAddresses, GiveTheInvalidAddressTextWithoutARequest)
{
    settings.setLocalServerURL(GetParam().address);
    list.fetch();
    EXPECT_EQ(list.message(), "That URL doesn't look valid — expected something like "
                                  + AppSettings::defaultLocalServerURL() + ".");
    EXPECT_TRUE(list.models().isEmpty());
    EXPECT_FALSE(list.isFetching()) << "no request is on its way";
    EXPECT_TRUE(server.requests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Addresses, UnusableAddresses,
                         ::testing::Values(AddressCase{"host_and_port_without_scheme", "localhost:11434"},
                                           AddressCase{"no_host", "http:///v1"},
                                           AddressCase{"words", "my server"}),
                         [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(LocalServerModelListTest, TrailingSlashesAndBlanksAreDropped)
{
    settings.setLocalServerURL("  " + server.url("/v1//").toString() + " \n");
    server.enqueue(HttpResponse::json(R"({"data":[]})"));
    list.fetch();
    ASSERT_TRUE(waitForOutcome(list));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).path, "/v1/models");
}

TEST_F(LocalServerModelListTest, OnlyTheLatestFetchWrites)
{
    server.enqueue(HttpResponse::stream("application/json")); // the first waits
    server.enqueue(HttpResponse::json(R"({"data":[{"id":"second"}]})"));
    list.fetch();
    ASSERT_TRUE(server.waitForRequests(1));
    list.fetch();
    ASSERT_TRUE(waitForOutcome(list));
    // The replaced fetch hangs up: no byte of the first reply can reach the list any more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openResponseCount() == 0; }, 60'000));
    EXPECT_EQ(list.models(), QStringList{"second"});
    EXPECT_EQ(list.message(), std::nullopt);
}

TEST_F(LocalServerModelListTest, AReplyAfterAnotherProviderWasChosenChangesNothing)
{
    server.enqueue(HttpResponse::stream("application/json"));
    QSignalSpy listed(&list, &LocalServerModelList::listed);
    list.fetch();
    ASSERT_TRUE(server.waitForRequests(1));
    settings.setSummaryProvider(SummaryProvider::claude);
    server.sendChunk(0, R"({"data":[{"id":"late"}]})");
    server.finishResponse(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.isFetching(); }, 60'000)) << "the reply has been read";
    EXPECT_TRUE(list.models().isEmpty());
    EXPECT_EQ(list.message(), LocalServerModelList::lookingText());
    EXPECT_EQ(listed.count(), 0);
}

// A list with a short time-out; the server answers as `answer` says, so that
// a listing can be asked for again without replies left over in a queue.
class ModelListTimeOut : public LocalServerModelListTest
{
protected:
    void SetUp() override
    {
        LocalServerModelListTest::SetUp();
        server.setHandler([this](const HttpRequest&) { return answer; });
    }
    /// A listing through `quick`. Its short time-out can lapse on a busy
    /// machine before even a loopback reply arrives: ask again until it lists.
    bool listThroughQuick(const QByteArray& body)
    {
        answer = HttpResponse::json(body);
        for (QDeadlineTimer deadline(60'000); !deadline.hasExpired();) {
            quick.fetch();
            if (!waitForOutcome(quick))
                return false;
            if (!quick.models().isEmpty())
                return true;
        }
        return false;
    }
    HttpResponse answer = HttpResponse::stream("application/json"); // never answers
    LocalServerModelList quick{settings, 100ms};
};

TEST_F(ModelListTimeOut, NoAnswerWithinTheTimeOutIsUnreachableWithAnEmptyList)
{
    ASSERT_TRUE(listThroughQuick(R"({"data":[{"id":"old"}]})"));
    ASSERT_EQ(quick.models(), QStringList{"old"});

    answer = HttpResponse::stream("application/json");
    quick.fetch();
    EXPECT_EQ(quick.models(), QStringList{"old"}) << "the list stays while the request runs";
    ASSERT_TRUE(waitForOutcome(quick));
    EXPECT_EQ(quick.message(), LocalServerModelList::unreachableText());
    EXPECT_TRUE(quick.models().isEmpty());
}

TEST_F(ModelListTimeOut, ACancelledFetchWritesNothing)
{
    quick.fetch();
    // Cancelled in the same turn of the event loop: its short time-out cannot lapse first.
    ASSERT_EQ(quick.message(), LocalServerModelList::lookingText()) << "the fetch runs";
    quick.cancel();
    // Started later with a longer time-out: once it has timed out, the
    // cancelled fetch is past its own time-out too. Not even a failure is written.
    LocalServerModelList witness{settings, 400ms};
    witness.fetch();
    ASSERT_TRUE(waitForOutcome(witness));
    ASSERT_EQ(witness.message(), LocalServerModelList::unreachableText());
    EXPECT_EQ(quick.message(), LocalServerModelList::lookingText());
}

TEST_F(LocalServerModelListTest, DoesNothingUnlessTheLocalServerIsChosen)
{
    settings.setSummaryProvider(SummaryProvider::openai);
    list.fetch();
    EXPECT_FALSE(list.isFetching());
    EXPECT_EQ(list.message(), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}

// --- The pane ---

class LocalModelsInThePane : public LocalServerModelListTest
{
protected:
    SummarizationSettingsView& shownPane()
    {
        shownWindow();
        return summarization();
    }
    bool waitForPane()
    {
        return QTest::qWaitFor(
            [&] { return summarization().localModels().message() != LocalServerModelList::lookingText(); }, 60'000);
    }
};

// The pane fetches into the list it was handed, whose listing it then shows.
TEST_F(LocalModelsInThePane, ThePaneShowsTheListItIsHanded)
{
    server.enqueue(HttpResponse::json(R"({"data":[{"id":"mistral"}]})"));
    SummarizationSettingsView& pane = shownPane();
    EXPECT_EQ(&pane.localModels(), &localModels);
    ASSERT_TRUE(waitForPane());
    EXPECT_EQ(localModels.models(), QStringList{"mistral"});
    EXPECT_EQ(pane.modelPicker().itemText(0), "mistral");
}

TEST_F(LocalModelsInThePane, AStoredModelTheServerListsIsSelected)
{
    settings.setModel(SummaryProvider::local, "llama3.2");
    server.enqueue(HttpResponse::json(R"({"data":[{"id":"mistral"},{"id":"llama3.2"}]})"));
    SummarizationSettingsView& pane = shownPane();
    ASSERT_TRUE(waitForPane());
    EXPECT_EQ(selectedData(pane.modelPicker()), "llama3.2");
    EXPECT_EQ(pane.modelPicker().count(), 3);
    EXPECT_EQ(pane.modelPicker().itemText(0), "llama3.2");
    EXPECT_FALSE(pane.modelIDField().isVisible());
    QApplication::processEvents(); // the window follows the new height
    saveScreenshot(*window, "SummarizationSettingsView-local-listed");
}

TEST_F(LocalModelsInThePane, AStoredModelTheServerDoesNotListShowsCustom)
{
    settings.setModel(SummaryProvider::local, "phi4");
    server.enqueue(HttpResponse::json(R"({"data":[{"id":"mistral"}]})"));
    SummarizationSettingsView& pane = shownPane();
    ASSERT_TRUE(waitForPane());
    EXPECT_EQ(selectedData(pane.modelPicker()), "custom");
    EXPECT_TRUE(pane.modelIDField().isVisible());
    EXPECT_EQ(pane.modelIDField().text(), "phi4");
}

TEST_F(LocalModelsInThePane, WithNothingStoredTheFirstSortedIdIsSelectedAndStored)
{
    server.enqueue(HttpResponse::stream("application/json"));
    SummarizationSettingsView& pane = shownPane();
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(selectedData(pane.modelPicker()), "custom") << "before the listing";
    EXPECT_EQ(pane.modelListMessage().text(), LocalServerModelList::lookingText());
    QApplication::processEvents(); // the window follows the new height
    saveScreenshot(*window, "SummarizationSettingsView-local-looking");
    server.sendChunk(0, R"({"data":[{"id":"qwen"},{"id":"gemma"}]})");
    server.finishResponse(0);
    ASSERT_TRUE(waitForPane());
    EXPECT_EQ(selectedData(pane.modelPicker()), "gemma");
    EXPECT_EQ(settings.model(SummaryProvider::local), "gemma");
}

TEST_F(LocalModelsInThePane, WithNothingStoredAndNoModelsCustomIsEmpty)
{
    server.enqueue(HttpResponse::json(R"({"data":[]})"));
    SummarizationSettingsView& pane = shownPane();
    ASSERT_TRUE(waitForPane());
    EXPECT_EQ(selectedData(pane.modelPicker()), "custom");
    EXPECT_EQ(pane.modelIDField().text(), "");
    EXPECT_EQ(pane.modelIDField().placeholderText(), "e.g. llama3.2");
    EXPECT_EQ(pane.modelListMessage().text(), LocalServerModelList::emptyListText());
    EXPECT_TRUE(pane.modelListMessage().isVisible());
    QApplication::processEvents(); // the window follows the new height
    saveScreenshot(*window, "SummarizationSettingsView-local-no-models");
}

TEST_F(LocalModelsInThePane, AFailureKeepsTheStoredModelInSightInTheModelIDRow)
{
    server.enqueue(HttpResponse::json(R"({"data":[{"id":"gemma"}]})"));
    SummarizationSettingsView& pane = shownPane();
    ASSERT_TRUE(waitForPane());
    ASSERT_EQ(pane.modelSelection(), "gemma");

    auto stopped = std::make_unique<LoopbackHttpServer>();
    const QString address = stopped->url("/v1").toString();
    stopped.reset();
    settings.setLocalServerURL(address);
    pane.refreshModelsButton().click();
    ASSERT_TRUE(waitForPane());
    EXPECT_EQ(pane.modelListMessage().text(), LocalServerModelList::unreachableText());
    EXPECT_EQ(pane.modelPicker().count(), 1) << "only Custom…";
    // Not a blank picker: "Custom…" with the stored model in the Model ID row.
    EXPECT_EQ(pane.modelSelection(), "custom");
    EXPECT_EQ(selectedData(pane.modelPicker()), "custom");
    EXPECT_TRUE(pane.modelIDField().isVisible());
    EXPECT_EQ(pane.modelIDField().text(), "gemma");
    EXPECT_EQ(settings.model(SummaryProvider::local), "gemma");
    QApplication::processEvents(); // the window follows the new height
    saveScreenshot(*window, "SummarizationSettingsView-local-unreachable");
}

TEST_F(LocalModelsInThePane, AStoredModelStaysInSightWhenTheServerStopsBetweenShowings)
{
    settings.setModel(SummaryProvider::local, "llama3.2");
    server.enqueue(HttpResponse::json(R"({"data":[{"id":"llama3.2"}]})"));
    SummarizationSettingsView& pane = shownPane();
    ASSERT_TRUE(waitForPane());
    ASSERT_EQ(selectedData(pane.modelPicker()), "llama3.2");
    window->close();

    // Shown again with the server gone: the old list is offered while the
    // request runs, then the failure empties it.
    auto stopped = std::make_unique<LoopbackHttpServer>();
    settings.setLocalServerURL(stopped->url("/v1").toString());
    stopped.reset();
    shownWindow();
    ASSERT_TRUE(waitForPane());
    EXPECT_EQ(pane.modelListMessage().text(), LocalServerModelList::unreachableText());
    EXPECT_EQ(selectedData(pane.modelPicker()), "custom");
    EXPECT_TRUE(pane.modelIDField().isVisible());
    EXPECT_EQ(pane.modelIDField().text(), "llama3.2");
    EXPECT_EQ(settings.model(SummaryProvider::local), "llama3.2");
}

TEST_F(LocalModelsInThePane, ReturnInTheAddressFieldFetchesAgain)
{
    server.enqueue(HttpResponse::json(R"({"data":[]})"));
    server.enqueue(HttpResponse::json(R"({"data":[{"id":"new"}]})"));
    SummarizationSettingsView& pane = shownPane();
    ASSERT_TRUE(waitForPane());
    QTest::keyClick(&pane.serverURLField(), Qt::Key_Return);
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.localModels().models() == QStringList{"new"}; }, 60'000));
}

TEST_F(LocalModelsInThePane, LeavingThePaneCancelsTheFetch)
{
    server.enqueue(HttpResponse::stream("application/json"));
    SummarizationSettingsView& pane = shownPane();
    ASSERT_TRUE(server.waitForRequests(1));
    window->close();
    // The cancelled fetch hangs up: no byte of a reply can reach the pane any more.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.openResponseCount() == 0 && !pane.localModels().isFetching(); }, 60'000));
    EXPECT_TRUE(pane.localModels().models().isEmpty());
    EXPECT_EQ(settings.model(SummaryProvider::local), "");
}

} // namespace
