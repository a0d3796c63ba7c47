#pragma once

#include "BuildSettings.h"

#include <QHashFunctions>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

/// A handful of anonymous usage events, sent through the process-wide
/// analytics client. Nothing is configured or sent unless the project key has
/// the expected form (it starts with the vendor's prefix); the default build
/// carries no key. Both operations return at once and report nothing.
namespace Telemetry {

enum class Event {
    appLaunched,
    onboardingStarted,
    onboardingAddMediaShown,
    youTubeAdded,
    podcastAdded,
    audioFileAdded,
    videoFileAdded,
    summaryFailed, ///< properties "reason", "provider", "model"
};

/// The event name sent, e.g. "media_added_youtube".
QString rawValue(Event event);
/// The event named exactly `text`, otherwise none.
std::optional<Event> eventFromRawValue(const QString& text);

/// Where events go; defaults are the build settings.
struct Configuration {
    QString projectKey = QString::fromUtf8(BuildSettings::analyticsKey);
    QString keyPrefix = QString::fromUtf8(BuildSettings::analyticsKeyPrefix);
    QUrl endpoint = QUrl(QString::fromUtf8(BuildSettings::analyticsEndpoint));
};

/// Whether `key` is a project key of the vendor's form: the prefix and more.
bool isProjectKey(const QString& key, const QString& prefix);

/// Sets the analytics client up, once at start; does nothing unless the key
/// has the expected form.
void setup(const Configuration& configuration = {});

/// Sends `event` with `properties`; does nothing unless set up with a key.
void capture(Event event, const QMap<QString, QString>& properties = {});

inline size_t qHash(Event event, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(event), seed);
}

} // namespace Telemetry
