/*
 * Tries the text as a YouTube link and then as a podcast episode, and wraps the first match as a
 * source. The fully encoded URL becomes the title; text that neither parser accepts gives no link.
 */
#include "library/runs/MediaLink.h"

#include "library/runs/PodcastLink.h"
#include "library/runs/YouTubeLink.h"

std::optional<MediaLink> MediaLink::parse(const QString& text)
{
    if (const auto link = YouTubeLink::parse(text)) {
        return MediaLink{Kind::youtube, VideoItemSource::youtube(link->watchURL, link->videoID),
                         link->watchURL.toString(QUrl::FullyEncoded)};
    }
    if (const auto link = PodcastLink::parse(text)) {
        return MediaLink{Kind::podcastEpisode,
                         VideoItemSource::podcastEpisode(link->pageURL, link->showID, link->episodeID),
                         link->pageURL.toString(QUrl::FullyEncoded)};
    }
    return std::nullopt;
}
