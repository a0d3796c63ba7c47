#include "library/ItemFileLookup.h"

#include "library/LibraryStore.h"
#include "library/UuidText.h"

#include <QFileInfo>

ItemFileLookup::ItemFileLookup(const LibraryStore& store, const QStringList& mediaFiles)
    : m_store(store)
    , m_root(store.rootURL().toLocalFile())
    , m_isMediaALink(QFileInfo(store.mediaURL().toLocalFile()).isSymLink())
    , m_mediaFiles(mediaFiles.cbegin(), mediaFiles.cend())
{
}

bool ItemFileLookup::hasItemFile(const QUuid& id, const char* name) const
{
    return m_root.entry(UuidText::upper(id).toLatin1() + '/' + name) != OpenFolder::Entry::none;
}

bool ItemFileLookup::isDownloadedAudio(const QUrl& url) const
{
    return !m_isMediaALink && m_store.isInMediaFolder(url)
        && m_mediaFiles.contains(QFileInfo(url.toLocalFile()).fileName());
}
