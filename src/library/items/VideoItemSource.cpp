/*
 * Builds and labels the three kinds of source. Each factory sets the kind and the one URL through
 * the private constructor, and the remote ones then add their own IDs, so an ID of another kind
 * stays empty. The header's getters and `webURL()` read that single URL according to the kind.
 */
#include "library/items/VideoItemSource.h"

VideoItemSource VideoItemSource::localFile(const QUrl& fileURL)
{
    return VideoItemSource(Kind::localFile, fileURL);
}

VideoItemSource VideoItemSource::youtube(const QUrl& watchURL, const QString& videoID)
{
    VideoItemSource source(Kind::youtube, watchURL);
    source.m_videoID = videoID;
    return source;
}

VideoItemSource VideoItemSource::podcastEpisode(const QUrl& pageURL, const QString& showID, const QString& episodeID)
{
    VideoItemSource source(Kind::podcastEpisode, pageURL);
    source.m_showID = showID;
    source.m_episodeID = episodeID;
    return source;
}

QString VideoItemSource::kindLabel() const
{
    switch (m_kind) {
    case Kind::localFile:
        return QStringLiteral("Local file");
    case Kind::youtube:
        return QStringLiteral("YouTube");
    case Kind::podcastEpisode:
        return QStringLiteral("Apple Podcasts");
    }
    return {};
}

std::optional<QUrl> VideoItemSource::webURL() const
{
    if (m_kind == Kind::localFile)
        return std::nullopt;
    return m_url;
}

QString VideoItemSource::webLinkLabel() const
{
    // Meant for a source whose `webURL()` has a value: anything that is not YouTube gets the
    // podcast wording.
    return m_kind == Kind::youtube ? QStringLiteral("Open on YouTube") : QStringLiteral("Open in Apple Podcasts");
}
