/*
 * Builds one folder's parts over shared paths.
 */
#include "library/folder/LibraryStore.h"

#include <QDir>

// ManifestFile keeps a reference to m_paths, so m_paths must be declared first.
LibraryStore::LibraryStore(const QUrl& rootURL)
    : m_paths(rootURL)
    , m_manifest(m_paths)
    , m_itemFiles(m_paths)
    , m_legacyMedia(m_paths)
    , m_pruning(m_paths, m_manifest, m_itemFiles, m_legacyMedia)
{
    QDir().mkpath(m_paths.mediaPath());
}
