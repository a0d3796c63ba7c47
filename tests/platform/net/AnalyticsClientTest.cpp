/*
 * Points an AnalyticsClient at a local HTTP server and checks the events that arrive there: their
 * JSON, the id they carry, when none is sent, and how long an answer may run. Events are read from
 * the server's list of requests, so a test waits for a request before looking at it. The distinct
 * id lives in the shared settings, which are cleared before and after each test so that no id
 * passes from one to the next.
 */
#include "platform/net/AnalyticsClient.h"

#include "platform/desktop/SettingsStore.h"
#include "support/LoopbackHttpServer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

class AnalyticsClientTest : public ::testing::Test
{
protected:
    void SetUp() override { SettingsStore::shared().clear(); }
    void TearDown() override { SettingsStore::shared().clear(); }

    AnalyticsClient::Configuration configuration() const { return {"phc_project", server.url()}; }
    QJsonObject body(int index) const
    {
        // The index must be in the list already, so wait for index + 1 requests first. A body that
        // isn't a JSON object gives an empty one.
        return QJsonDocument::fromJson(server.requests().at(index).body).object();
    }

    // The client is declared after the server, so it is destroyed first, while the server still
    // exists.
    LoopbackHttpServer server;
    AnalyticsClient client;
};

TEST_F(AnalyticsClientTest, PostsOneAnonymousJsonEventPerCapture)
{
    server.setHandler([](const HttpRequest&) { return HttpResponse::json(R"({"status":1})"); });
    client.setup(configuration());
    client.capture("first_event", {{"reason", "It failed."}, {"count", 3}});
    // Waiting between the captures fixes the order, so that request 0 is the first event.
    ASSERT_TRUE(server.waitForRequests(1));
    client.capture("second_event");
    ASSERT_TRUE(server.waitForRequests(2));

    const HttpRequest request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/i/v0/e/");
    EXPECT_EQ(request.header("content-type"), "application/json");

    const QJsonObject first = body(0);
    EXPECT_EQ(first.value("api_key").toString(), "phc_project");
    EXPECT_EQ(first.value("event").toString(), "first_event");
    // The whole object is compared, so an extra property would fail the test as well.
    EXPECT_EQ(first.value("properties").toObject(),
              (QJsonObject{{"reason", "It failed."}, {"count", 3}, {"$process_person_profile", false}}));
    EXPECT_TRUE(QDateTime::fromString(first.value("timestamp").toString(), Qt::ISODateWithMs).isValid());

    // One anonymous id, made once and kept in the settings.
    const QString id = first.value("distinct_id").toString();
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_EQ(body(1).value("distinct_id").toString(), id);
    EXPECT_EQ(SettingsStore::shared().value(AnalyticsClient::distinctIdKey).toString(), id);
    EXPECT_EQ(body(1).value("properties").toObject(), (QJsonObject{{"$process_person_profile", false}}));
}

// The answer is never read, yet an endless one is cut off at its size and a
// dripping one at its time: the server sees the client go.
TEST_F(AnalyticsClientTest, AnAnswerThatNeverEndsIsCutOff)
{
    using namespace std::chrono_literals;
    // Each answer runs into one limit well before the other. 4096 bytes per ms reach 64 KiB after
    // 16 writes, about 16 ms, while one byte per 20 ms comes to only some 15 bytes when the 300 ms
    // are over.
    server.enqueue(HttpResponse::drip(QByteArray(4096, 'a'), 1ms));
    server.enqueue(HttpResponse::drip("a", 20ms));
    AnalyticsClient::Configuration limited = configuration();
    limited.answerLimits = {64 * 1024, 300ms};
    client.setup(limited);
    client.capture("endless_answer");
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openResponseCount() == 0; }, 60'000));
    client.capture("dripping_answer");
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openResponseCount() == 0; }, 60'000));
}

TEST_F(AnalyticsClientTest, KeepsTheStoredDistinctId)
{
    const QString stored = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SettingsStore::shared().setValue(AnalyticsClient::distinctIdKey, stored);
    client.setup(configuration());
    client.capture("event");
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(body(0).value("distinct_id").toString(), stored);
}

TEST_F(AnalyticsClientTest, SendsNothingUntilSetUpOrAfterClosing)
{
    client.capture("before_setup");
    client.setup(configuration());
    client.close();
    client.capture("after_close");
    EXPECT_FALSE(client.isSetUp());

    // A later event is the first and only one the server sees.
    client.setup(configuration());
    client.capture("sentinel");
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(body(0).value("event").toString(), "sentinel");
}

TEST_F(AnalyticsClientTest, KeepsAPathPrefixOfTheEndpoint)
{
    // The prefix already ends in a slash, and the event path has to follow it without a second
    // one.
    client.setup({"phc_project", server.url("/ingest/")});
    client.capture("event");
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests().at(0).path, "/ingest/i/v0/e/");
}

} // namespace
