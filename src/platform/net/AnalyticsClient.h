#pragma once

#include "platform/net/BoundedReply.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class QNetworkAccessManager;

/// A small usage-analytics client speaking the PostHog capture protocol: each
/// captured event is one JSON object POSTed to "<endpoint>/i/v0/e/":
///
///     {"api_key": <project key>, "event": <name>, "distinct_id": <id>,
///      "timestamp": <ISO 8601, UTC>, "properties": {…, "$process_person_profile": false}}
///
/// The distinct id is a random UUID made once and kept in the settings store
/// under "analyticsDistinctId"; it names no person, and no person profile is
/// made. The client sends no events of its own, never identifies anybody and
/// does not retry: delivery is best effort.
///
/// capture() returns at once; the request runs on Qt's network threads. Until
/// setup() the client drops every event. Calls from other threads are handed to
/// the client's own thread.
class AnalyticsClient : public QObject
{
    Q_OBJECT
public:
    struct Configuration {
        QString projectKey;
        QUrl endpoint; ///< the service's base address, e.g. "https://eu.i.posthog.com"
        /// The answer is not read, but it is held to a size and a time all the same.
        BoundedReply::Limits answerLimits{64 * 1024, std::chrono::seconds(60)};
    };

    /// The process-wide client, living on the application's main thread.
    static AnalyticsClient& shared();

    explicit AnalyticsClient(QObject* parent = nullptr);
    ~AnalyticsClient() override;

    /// Starts sending with `configuration`; makes the distinct id on first use.
    void setup(const Configuration& configuration);
    /// Whether events are sent now; ask on the client's thread.
    bool isSetUp() const;

    /// Sends one event with its properties; dropped when not set up.
    void capture(const QString& event, const QVariantMap& properties = {});

    /// Stops sending and forgets the configuration; later events are dropped.
    void close();

    /// The settings key of the anonymous distinct id.
    static constexpr char distinctIdKey[] = "analyticsDistinctId";

private:
    void send(const QString& event, const QVariantMap& properties);
    static QString distinctId();

    QNetworkAccessManager* m_network;
    std::optional<Configuration> m_configuration;
};
