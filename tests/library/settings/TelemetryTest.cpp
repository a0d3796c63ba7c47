/*
 * Sends telemetry events to a loopback HTTP server and checks the JSON that arrives, which project
 * keys are refused, and how events and names convert into each other. Each fixture test points the
 * configuration at its own server, calls setup, captures events and then waits for requests. The
 * analytics client and the settings store are shared by the whole process, so teardown has to
 * reset both between tests. One table of events and names drives the delivery, refusal and
 * conversion loops.
 */
#include "library/settings/Telemetry.h"

#include "platform/desktop/SettingsStore.h"
#include "platform/net/AnalyticsClient.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Telemetry::Event;

// The expected names are written out because they do not follow from the enumerators: youTubeAdded
// travels as "media_added_youtube". The delivery test takes its request count from this table, so
// a new row is covered without further edits.
const std::pair<Event, const char*> eventNames[] = {
    {Event::appLaunched, "app_launched"},
    {Event::onboardingStarted, "onboarding_started"},
    {Event::onboardingAddMediaShown, "onboarding_add_media_shown"},
    {Event::youTubeAdded, "media_added_youtube"},
    {Event::podcastAdded, "media_added_podcast"},
    {Event::audioFileAdded, "media_added_audio_file"},
    {Event::videoFileAdded, "media_added_video_file"},
    {Event::summaryFailed, "summary_failed"},
};

class TelemetryTest : public ::testing::Test
{
protected:
    // Runs before the fixture's members are destroyed, so the client is closed while its server
    // still exists. Clearing the settings keeps a stored distinct id from reaching a test that
    // expects none.
    void TearDown() override
    {
        AnalyticsClient::shared().close();
        SettingsStore::shared().clear();
    }

    Telemetry::Configuration withKey(const QString& key) const
    {
        Telemetry::Configuration configuration;
        configuration.projectKey = key;
        configuration.keyPrefix = "phc_";
        configuration.endpoint = server.url();
        return configuration;
    }
    // QList::at requires a valid index, so callers wait for the requests first. A body that is not
    // a JSON object reads as an empty object, and the comparisons then fail on empty values.
    QJsonObject body(int index) const { return QJsonDocument::fromJson(server.requests().at(index).body).object(); }

    LoopbackHttpServer server;
};

TEST_F(TelemetryTest, EveryEventArrivesUnderItsNameWithItsProperties)
{
    Telemetry::setup(withKey("phc_projectkey"));
    const QMap<QString, QString> failure{
        {"reason", "The summary service returned an error."}, {"provider", "claude"}, {"model", "claude-opus-5"}};
    for (const auto& [event, name] : eventNames)
        Telemetry::capture(event, event == Event::summaryFailed ? failure : QMap<QString, QString>{});
    ASSERT_TRUE(server.waitForRequests(int(std::size(eventNames))));

    // Requests may arrive in any order over parallel connections.
    QMap<QString, QJsonObject> received;
    for (int i = 0; i < server.requests().size(); ++i) {
        const QJsonObject event = body(i);
        EXPECT_EQ(event.value("api_key").toString(), "phc_projectkey");
        received.insert(event.value("event").toString(), event.value("properties").toObject());
    }
    // The map is keyed by name, so a name sent twice fills one slot: eight requests with one name
    // doubled give seven entries and fail here.
    ASSERT_EQ(received.size(), int(std::size(eventNames)));
    for (const auto& [event, name] : eventNames) {
        ASSERT_TRUE(received.contains(name)) << name;
        QJsonObject properties = received.value(name);
        properties.remove("$process_person_profile"); // the client's own
        const QJsonObject expected = event == Event::summaryFailed
            ? QJsonObject{{"reason", failure["reason"]}, {"provider", "claude"}, {"model", "claude-opus-5"}}
            : QJsonObject{};
        EXPECT_EQ(properties, expected) << name;
    }
}

TEST_F(TelemetryTest, AKeyOfAnotherFormSendsNothing)
{
    // The prefix has to stand at the very start, in the same case, with something after it; "phc_"
    // alone is refused too.
    for (const char* key : {"", "phc_", "sk_live_abc", "PHC_abc", " phc_abc"}) {
        Telemetry::setup(withKey(QString::fromUtf8(key)));
        EXPECT_FALSE(AnalyticsClient::shared().isSetUp()) << key;
        for (const auto& [event, name] : eventNames)
            Telemetry::capture(event);
    }
    // Refused keys must leave no trace in the settings either, even after events were captured.
    EXPECT_FALSE(SettingsStore::shared().contains(AnalyticsClient::distinctIdKey));

    // Once set up with a valid key, the next event is the first the server sees.
    Telemetry::setup(withKey("phc_projectkey"));
    Telemetry::capture(Event::appLaunched);
    ASSERT_TRUE(server.waitForRequests(1));
    // The loop above captured 5 × 8 = 40 events. Had they been queued rather than dropped, they
    // would show up here as extra requests.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(body(0).value("event").toString(), "app_launched");
}

TEST_F(TelemetryTest, TheDefaultBuildCarriesNoKey)
{
    // A build with a usable key cannot meet the expectation below, so the test leaves before it
    // sets anything up or captures an event.
    if (Telemetry::isProjectKey(QString::fromUtf8(BuildSettings::analyticsKey),
                                QString::fromUtf8(BuildSettings::analyticsKeyPrefix)))
        GTEST_SKIP() << "this build carries an analytics key";
    Telemetry::setup();
    Telemetry::capture(Event::appLaunched);
    EXPECT_FALSE(AnalyticsClient::shared().isSetUp());
}

TEST(TelemetryEvent, IsMadeOnlyFromItsExactName)
{
    for (const auto& [event, name] : eventNames) {
        EXPECT_EQ(Telemetry::rawValue(event), name);
        EXPECT_EQ(Telemetry::eventFromRawValue(name), event);
    }
    // Near misses: other case, the enumerator's spelling, nothing at all, and a trailing space.
    // None may be trimmed or folded into a match.
    for (const char* text : {"SUMMARY_FAILED", "Summary_failed", "summaryFailed", "", "app_launched "})
        EXPECT_FALSE(Telemetry::eventFromRawValue(QString::fromUtf8(text))) << text;
}

} // namespace
