#pragma once

#include "library/folder/FolderPaths.h"
#include "library/folder/FolderPruning.h"
#include "library/folder/ItemFiles.h"
#include "library/folder/LegacyMedia.h"
#include "library/folder/ManifestFile.h"

#include <QUrl>

/// One library folder on disk: the manifest "library.json", the "Media"
/// folder of downloaded audio and one folder per item named by its
/// upper-case UUID, holding "transcript.json", "summary.md" and "thumb.png".
/// It holds the folder's parts, which share its paths and what the
/// manifest's last read found; neither copied nor moved, since they refer
/// to one another.
///
/// Confined to the main thread (only the writes handed to a worker run off
/// it, on copies of what they write). No operation reports an error to its caller:
/// failures are logged under "Skimwell.LibraryStore" or ignored. Every
/// operation reads the disk afresh.
class LibraryStore
{
public:
    /// Opens the folder, creating it and its media folder when missing.
    explicit LibraryStore(const QUrl& rootURL);
    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;

    const FolderPaths& paths() const { return m_paths; }
    ManifestFile& manifest() { return m_manifest; }
    const ManifestFile& manifest() const { return m_manifest; }
    ItemFiles& itemFiles() { return m_itemFiles; }
    const ItemFiles& itemFiles() const { return m_itemFiles; }
    LegacyMedia& legacyMedia() { return m_legacyMedia; }
    const LegacyMedia& legacyMedia() const { return m_legacyMedia; }
    FolderPruning& pruning() { return m_pruning; }
    const FolderPruning& pruning() const { return m_pruning; }

private:
    FolderPaths m_paths;
    ManifestFile m_manifest;
    ItemFiles m_itemFiles;
    LegacyMedia m_legacyMedia;
    FolderPruning m_pruning;
};
