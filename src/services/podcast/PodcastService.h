#pragma once

#include "library/runs/PodcastLink.h"
#include "platform/net/BoundedReply.h"
#include "platform/net/ResumableDownload.h"
#include "platform/tasks/WorkProgress.h"
#include "services/podcast/PodcastEpisode.h"
#include "services/podcast/PodcastServiceError.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stop_token>

/// Finds a podcast episode through the catalogue's public lookup (the show's
/// latest 300 episodes; no feed is read) and downloads its audio into the
/// library's media folder. Keeps no state between calls; main thread.
class PodcastService : public QObject
{
    Q_OBJECT
public:
    /// A lookup of 300 episodes is well under a megabyte; 16 MB within a minute.
    static constexpr BoundedReply::Limits defaultLookupLimits{16 * 1024 * 1024, std::chrono::seconds(60)};

    struct Configuration {
        QUrl lookupBaseURL; ///< default: the podcast-lookup build setting
        BoundedReply::Limits lookupLimits = defaultLookupLimits;
        /// The audio's size, time and disk limits (the defaults of ResumableDownload).
        ResumableDownload::Limits downloadLimits;
        static Configuration defaults();
    };

    explicit PodcastService(QObject* parent = nullptr);
    explicit PodcastService(Configuration configuration, QObject* parent = nullptr);

    /// "<lookup>/lookup?id=<show>&entity=podcastEpisode&limit=300", with
    /// "&country=<storefront>" when the page link names one.
    QUrl lookupURL(const PodcastLink::Parsed& link) const;

    /// The episode of the link; the reply must be whole within the
    /// configuration's lookup limits. Throws PodcastServiceError or
    /// CancellationError.
    QCoro::Task<PodcastEpisode> lookupEpisode(PodcastLink::Parsed link, std::stop_token token);

    /// Downloads the episode's audio into `folder` under episodeFileName(),
    /// replacing a file of that name once the new one is whole (a failed
    /// download leaves it as it was), and returns the file. Only http and
    /// https addresses are fetched. `onProgress` receives the fraction
    /// received, or "Downloading…" while the server has not given the total
    /// size, on the main thread. Throws PodcastServiceError, FileError when
    /// the folder cannot be created, or CancellationError.
    QCoro::Task<QUrl> downloadAudio(PodcastEpisode episode, QString episodeID, QUrl folder, ProgressHandler onProgress,
                                    std::stop_token token);

    /// "<title> [<episode id>].<extension>": the title with "/" and ":" made
    /// "-", control characters made spaces, trimmed and cut to 80 characters
    /// (and further when the name would pass the file system's 255 bytes);
    /// the audio address's extension of 1 to 4 letters or digits, else "mp3".
    static QString episodeFileName(const PodcastEpisode& episode, const QString& episodeID);

private:
    Configuration m_configuration;
    QNetworkAccessManager m_network;
};
