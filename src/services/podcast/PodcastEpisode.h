#pragma once

#include <QString>
#include <QUrl>

#include <optional>

/// A podcast episode as the catalogue's lookup describes it.
struct PodcastEpisode {
    QString title;                          ///< "Podcast episode" when the catalogue gives none
    QUrl audioURL;                          ///< the public audio file (http or https)
    std::optional<double> durationSeconds;  ///< the episode's length
    std::optional<QUrl> artworkURL;         ///< the 600-pixel artwork (http or https)

    bool operator==(const PodcastEpisode&) const = default;
};
