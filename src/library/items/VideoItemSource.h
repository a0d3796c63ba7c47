#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

/// Where an item's media comes from: a file on disk, a YouTube video or an
/// Apple Podcasts episode. A plain value, usable on any thread.
class VideoItemSource
{
public:
    enum class Kind { localFile, youtube, podcastEpisode };

    static VideoItemSource localFile(const QUrl& fileURL);
    static VideoItemSource youtube(const QUrl& watchURL, const QString& videoID);
    static VideoItemSource podcastEpisode(const QUrl& pageURL, const QString& showID, const QString& episodeID);

    Kind kind() const { return m_kind; }
    /// The file URL of a local file.
    QUrl fileURL() const { return m_kind == Kind::localFile ? m_url : QUrl(); }
    QUrl watchURL() const { return m_kind == Kind::youtube ? m_url : QUrl(); }
    QString videoID() const { return m_videoID; }
    QUrl pageURL() const { return m_kind == Kind::podcastEpisode ? m_url : QUrl(); }
    QString showID() const { return m_showID; }
    QString episodeID() const { return m_episodeID; }

    bool isYouTube() const { return m_kind == Kind::youtube; }
    /// Media that the application downloads itself.
    bool isRemote() const { return m_kind != Kind::localFile; }
    QString kindLabel() const;
    std::optional<QUrl> webURL() const;
    QString webLinkLabel() const;

    bool operator==(const VideoItemSource&) const = default;

private:
    VideoItemSource(Kind kind, const QUrl& url) : m_kind(kind), m_url(url) {}

    Kind m_kind = Kind::localFile;
    QUrl m_url;
    QString m_videoID;
    QString m_showID;
    QString m_episodeID;
};

Q_DECLARE_METATYPE(VideoItemSource)
