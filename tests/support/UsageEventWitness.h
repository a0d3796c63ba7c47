#pragma once

// Whether a usage event did NOT go out, without sleeping: capture one more
// event, a witness, after the code under test has had its chance, and wait
// until the loopback server has it. Events leave in the order they are
// captured, so one captured before the witness has arrived by then.
//
//   ASSERT_TRUE(waitForAWitnessEvent(server));
//   EXPECT_EQ(usageEventNames(server), (QStringList{"media_added_youtube"}));

#include "library/settings/Telemetry.h"
#include "platform/net/AnalyticsClient.h"
#include "support/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTest>

#include <algorithm>

inline const QString usageWitnessEvent = QStringLiteral("test_witness");

/// Sets the analytics client up with a key of the vendor's form, sending to `server`.
inline void sendUsageEventsTo(const LoopbackHttpServer& server)
{
    Telemetry::Configuration configuration;
    configuration.projectKey = QStringLiteral("phc_projectkey");
    configuration.keyPrefix = QStringLiteral("phc_");
    configuration.endpoint = server.url();
    Telemetry::setup(configuration);
}

/// The names of the events the server has received, witnesses left out.
inline QStringList usageEventNames(const LoopbackHttpServer& server)
{
    QStringList names;
    for (const auto& request : server.requests())
        names.append(QJsonDocument::fromJson(request.body).object().value("event").toString());
    names.removeAll(usageWitnessEvent);
    return names;
}

/// Captures a witness event and runs the event loop until the server has it.
inline bool waitForAWitnessEvent(const LoopbackHttpServer& server)
{
    const auto witnesses = [&] {
        const QList<HttpRequest> requests = server.requests();
        return std::count_if(requests.cbegin(), requests.cend(), [](const HttpRequest& request) {
            return QJsonDocument::fromJson(request.body).object().value("event").toString() == usageWitnessEvent;
        });
    };
    const auto before = witnesses();
    AnalyticsClient::shared().capture(usageWitnessEvent);
    return QTest::qWaitFor([&] { return witnesses() > before; }, 60'000);
}
