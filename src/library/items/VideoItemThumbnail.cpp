/*
 * Makes the kinds of thumbnail and decides when two are the same, which is how a caller can tell a
 * real change from a repeat. Each factory fills one field beside the kind.
 */
#include "library/items/VideoItemThumbnail.h"

VideoItemThumbnail VideoItemThumbnail::remote(const QUrl& url)
{
    VideoItemThumbnail thumbnail;
    thumbnail.m_kind = Kind::remote;
    thumbnail.m_url = url;
    return thumbnail;
}

VideoItemThumbnail VideoItemThumbnail::generated(const QImage& image)
{
    VideoItemThumbnail thumbnail;
    thumbnail.m_kind = Kind::generated;
    thumbnail.m_image = image;
    return thumbnail;
}

VideoItemThumbnail VideoItemThumbnail::stored(const QUrl& file)
{
    VideoItemThumbnail thumbnail;
    // Shares its kind with an in-memory picture; the null image and the file URL tell them apart.
    thumbnail.m_kind = Kind::generated;
    thumbnail.m_fileURL = file;
    return thumbnail;
}

bool VideoItemThumbnail::operator==(const VideoItemThumbnail& other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::none:
        return true;
    case Kind::remote:
        return m_url == other.m_url;
    // Two stored thumbnails both have a null image with the same key, so the file decides.
    case Kind::generated:
        // Copies of one QImage share their data and so their cache key.
        return m_image.cacheKey() == other.m_image.cacheKey() && m_fileURL == other.m_fileURL;
    }
    return false;
}
