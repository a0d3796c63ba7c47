#pragma once

#include "services/podcast/PodcastEpisode.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

/// The catalogue's lookup reply: {"results": [ ... ]}. Every key of a result
/// is optional (absent or null); a key of another JSON type makes the whole
/// reply undecodable.
struct PodcastLookupResponse {
    struct Result {
        std::optional<QString> wrapperType;
        std::optional<qint64> trackId;
        std::optional<QString> trackName;
        std::optional<QString> episodeUrl;
        std::optional<double> trackTimeMillis;
        std::optional<QString> artworkUrl600;
    };
    std::vector<Result> results;

    /// The reply, or none when the body is not of that shape.
    static std::optional<PodcastLookupResponse> decode(const QByteArray& body);

    /// The first episode result whose id, in decimal, is `episodeID`.
    const Result* episode(const QString& episodeID) const;
};
