#pragma once

#include "platform/OpenFolder.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

class LibraryStore;

/// Which of the items' files the library folder holds, for thousands of
/// records at once: item files are checked relative to the open folder, and
/// downloads against one listing of "Media". It only reads the disk, so any
/// thread may ask while the store stays as it is.
class ItemFileLookup
{
public:
    /// `mediaFiles`: the regular files in "Media", as listed at the same time.
    ItemFileLookup(const LibraryStore& store, const QStringList& mediaFiles);

    /// Whether the item's folder holds an entry `name` (a link counts itself).
    bool hasItemFile(const QUuid& id, const char* name) const;
    /// The downloaded audio file a stored relative path names, by the listing:
    /// `LibraryStore::audioURL` when `LibraryStore::isDownloadedAudio` holds for it.
    std::optional<QUrl> downloadedAudio(const QString& relativePath) const;

private:
    const LibraryStore& m_store;
    OpenFolder m_root;
    QString m_mediaPath;
    bool m_isMediaALink = false;
    QSet<QString> m_mediaFiles;
};
