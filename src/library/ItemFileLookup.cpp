/*
 * Answers whether item files and downloads exist without a separate disk lookup for each download.
 * Item files are looked up through the folder opened at construction, while downloads are matched
 * against the listing passed in, so a file added to "Media" later is not seen.
 */
#include "library/ItemFileLookup.h"

#include "library/LibraryStore.h"
#include "library/UuidText.h"

#include <QFileInfo>

// The link test reads m_mediaPath, so that member must stay declared before m_isMediaALink.
ItemFileLookup::ItemFileLookup(const LibraryStore& store, const QStringList& mediaFiles)
    : m_store(store)
    , m_root(store.rootURL().toLocalFile())
    , m_mediaPath(store.mediaURL().toLocalFile())
    , m_isMediaALink(QFileInfo(m_mediaPath).isSymLink())
    , m_mediaFiles(mediaFiles.cbegin(), mediaFiles.cend())
{
}

bool ItemFileLookup::hasItemFile(const QUuid& id, const char* name) const
{
    return m_root.entry(UuidText::upper(id).toLatin1() + '/' + name) != OpenFolder::Entry::none;
}

std::optional<QUrl> ItemFileLookup::downloadedAudio(const QString& relativePath) const
{
    if (m_isMediaALink)
        return std::nullopt;
    // The form this application writes, "Media/<name>", is judged by its text;
    // any other form goes the store's whole way.
    const QString prefix = QString::fromLatin1(LibraryStore::mediaFolderName) + '/';
    const QStringView name = QStringView(relativePath).mid(prefix.size());
    // "Media/a.m4a" is plain, whereas "Media/../a.m4a" is not: a further slash, "." or ".." could
    // lead elsewhere, so such paths need the store's own checks.
    const bool isPlain = relativePath.startsWith(prefix) && !name.isEmpty() && !name.contains(u'/') && name != u"."
        && name != u"..";
    if (isPlain) {
        const QString fileName = name.toString();
        if (!m_mediaFiles.contains(fileName))
            return std::nullopt;
        return QUrl::fromLocalFile(m_mediaPath + '/' + fileName);
    }
    const std::optional<QUrl> url = m_store.audioURL(relativePath);
    if (!url || !m_store.isInMediaFolder(*url) || !m_mediaFiles.contains(QFileInfo(url->toLocalFile()).fileName()))
        return std::nullopt;
    return url;
}
