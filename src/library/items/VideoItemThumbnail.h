#pragma once

#include <QImage>
#include <QMetaType>
#include <QUrl>

/// An item's picture: an image on the web, one made on this computer from a
/// local video, or none.
class VideoItemThumbnail
{
public:
    enum class Kind { none, remote, generated };

    VideoItemThumbnail() = default;
    static VideoItemThumbnail none() { return {}; }
    static VideoItemThumbnail remote(const QUrl& url);
    static VideoItemThumbnail generated(const QImage& image);
    /// A generated thumbnail kept in `file` and decoded only where it is shown.
    static VideoItemThumbnail stored(const QUrl& file);

    Kind kind() const { return m_kind; }
    QUrl url() const { return m_url; }
    /// Null for a stored thumbnail: its image is in `fileURL()`.
    QImage image() const { return m_image; }
    QUrl fileURL() const { return m_fileURL; }

    /// Remote thumbnails compare by URL, generated ones by image identity and file.
    bool operator==(const VideoItemThumbnail& other) const;

private:
    Kind m_kind = Kind::none;
    QUrl m_url;
    QImage m_image;
    QUrl m_fileURL;
};

Q_DECLARE_METATYPE(VideoItemThumbnail)
