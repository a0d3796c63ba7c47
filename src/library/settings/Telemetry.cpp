#include "library/settings/Telemetry.h"

#include "platform/net/AnalyticsClient.h"

#include <QVariantMap>

#include <array>

namespace {

constexpr std::array allEvents{
    Telemetry::Event::appLaunched,    Telemetry::Event::onboardingStarted, Telemetry::Event::onboardingAddMediaShown,
    Telemetry::Event::youTubeAdded,   Telemetry::Event::podcastAdded,      Telemetry::Event::audioFileAdded,
    Telemetry::Event::videoFileAdded, Telemetry::Event::summaryFailed,
};

} // namespace

namespace Telemetry {

QString rawValue(Event event)
{
    switch (event) {
    case Event::appLaunched:
        return QStringLiteral("app_launched");
    case Event::onboardingStarted:
        return QStringLiteral("onboarding_started");
    case Event::onboardingAddMediaShown:
        return QStringLiteral("onboarding_add_media_shown");
    case Event::youTubeAdded:
        return QStringLiteral("media_added_youtube");
    case Event::podcastAdded:
        return QStringLiteral("media_added_podcast");
    case Event::audioFileAdded:
        return QStringLiteral("media_added_audio_file");
    case Event::videoFileAdded:
        return QStringLiteral("media_added_video_file");
    case Event::summaryFailed:
        return QStringLiteral("summary_failed");
    }
    return {};
}

std::optional<Event> eventFromRawValue(const QString& text)
{
    for (Event event : allEvents) {
        if (rawValue(event) == text)
            return event;
    }
    return std::nullopt;
}

bool isProjectKey(const QString& key, const QString& prefix)
{
    return key.startsWith(prefix) && key.size() > prefix.size();
}

void setup(const Configuration& configuration)
{
    if (!isProjectKey(configuration.projectKey, configuration.keyPrefix))
        return;
    AnalyticsClient::shared().setup({configuration.projectKey, configuration.endpoint});
}

void capture(Event event, const QMap<QString, QString>& properties)
{
    // Only a client set up with a valid key sends; before that, or without a
    // key, the event goes nowhere.
    AnalyticsClient& client = AnalyticsClient::shared();
    if (!client.isSetUp())
        return;
    QVariantMap values;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        values.insert(it.key(), it.value());
    client.capture(rawValue(event), values);
}

} // namespace Telemetry
