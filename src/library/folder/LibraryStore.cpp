#include "library/folder/LibraryStore.h"

#include "library/folder/JsonFields.h"
#include "library/folder/LibraryLocation.h"
#include "library/folder/ManifestReader.h"
#include "library/folder/RecordWriter.h"
#include "library/text/UuidText.h"
#include "platform/desktop/Logging.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileMove.h"
#include "platform/files/FileName.h"
#include "platform/files/FileSystemCalls.h"
#include "platform/files/OpenFolder.h"
#include "platform/files/SafeRemoval.h"
#include "platform/tasks/SerialWorker.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names as they are matched (FileName::matchKey): in any case and composition.
QSet<QString> matchKeys(const QSet<QString>& names)
{
    QSet<QString> keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys.insert(FileName::matchKey(name));
    return keys;
}

} // namespace

LibraryStore::LibraryStore(const QUrl& rootURL)
    : m_paths(rootURL)
    , m_manifest(m_paths)
    , m_itemFiles(m_paths)
    , m_legacyMedia(m_paths)
{
    QDir().mkpath(mediaPath());
}

QString LibraryStore::rootPath() const
{
    return m_paths.rootPath();
}

QString LibraryStore::mediaPath() const
{
    return m_paths.mediaPath();
}

// Removal

void LibraryStore::deleteArtifacts(const QUuid& id, const std::optional<QUrl>& audioURL)
{
    SafeRemoval::removeInside(rootPath(), m_itemFiles.itemFolderPath(id));
    m_audioPathsKeptAsStored.remove(id);
    removeAudio(id, audioURL);
}

void LibraryStore::keepAudioPathAsStored(const QUuid& id, const QString& relativePath)
{
    m_audioPathsKeptAsStored.insert(id, relativePath);
}

std::optional<QString> LibraryStore::audioPathKeptAsStored(const QUuid& id) const
{
    const auto found = m_audioPathsKeptAsStored.constFind(id);
    return found == m_audioPathsKeptAsStored.cend() ? std::nullopt : std::optional(*found);
}

QSet<QString> LibraryStore::namesKeptAsStored() const
{
    QSet<QString> names = matchKeys(m_manifest.undecodableAudioNames());
    for (const QString& path : m_audioPathsKeptAsStored) {
        if (const std::optional<QUrl> url = m_paths.audioURL(path))
            names.insert(FileName::matchKey(QFileInfo(url->toLocalFile()).fileName()));
    }
    return names;
}

void LibraryStore::removeAudio(const QUuid& owner, const std::optional<QUrl>& audioURL)
{
    removeAudio({{owner, audioURL}});
}

void LibraryStore::removeAudio(const QList<ItemReference>& owners)
{
    QList<QUrl> files;
    QSet<QUuid> ids;
    for (const ItemReference& owner : owners) {
        ids.insert(owner.id);
        if (owner.fileURL && m_paths.isDownloadedAudio(*owner.fileURL))
            files.append(*owner.fileURL);
    }
    removeUnlessReferenced(files, ids);
}

void LibraryStore::removeUnlessReferenced(const QList<QUrl>& files, const QSet<QUuid>& owners)
{
    for (const QUrl& file : unreferenced(files, owners))
        QFile::remove(FolderPaths::standardizedPath(file));
}

// An item list that cannot be had counts as referring to every file.
QList<QUrl> LibraryStore::unreferenced(const QList<QUrl>& files, const QSet<QUuid>& owners) const
{
    if (files.isEmpty())
        return {};
    QSet<QString> names;
    for (const QUrl& file : files)
        names.insert(FileName::matchKey(file.fileName()));
    QSet<QString> kept = namesKeptAsStored();
    if (m_itemReferences) {
        const std::optional<QList<ItemReference>> items = m_itemReferences();
        if (!items)
            return {};
        for (const ItemReference& item : *items) {
            // The name first: few items share one, and the whole check costs more.
            if (owners.contains(item.id) || !item.fileURL
                || !names.contains(FileName::matchKey(item.fileURL->fileName())))
                continue;
            if (const std::optional<QString> name = referencedAudioName(*item.fileURL))
                kept.insert(FileName::matchKey(*name));
        }
    }
    QList<QUrl> unreferencedFiles;
    for (const QUrl& file : files) {
        if (!kept.contains(FileName::matchKey(file.fileName())))
            unreferencedFiles.append(file);
    }
    return unreferencedFiles;
}

QList<QUrl> LibraryStore::reclaimableAudio(const QList<ItemReference>& owners) const
{
    QList<QUrl> files;
    QSet<QString> paths; // a download two items share is one file
    const auto add = [&](const QUrl& file) {
        if (!paths.contains(FolderPaths::standardizedPath(file))) {
            paths.insert(FolderPaths::standardizedPath(file));
            files.append(file);
        }
    };
    QSet<QUuid> ids;
    for (const ItemReference& owner : owners) {
        ids.insert(owner.id);
        if (owner.fileURL && m_paths.isDownloadedAudio(*owner.fileURL))
            add(*owner.fileURL);
    }
    for (const QUrl& file : m_legacyMedia.legacyMediaFiles())
        add(file);
    return unreferenced(files, ids);
}

QList<QUrl> LibraryStore::reclaimAudio(const QList<ItemReference>& owners)
{
    const QList<QUrl> files = reclaimableAudio(owners);
    for (const QUrl& file : files)
        QFile::remove(FolderPaths::standardizedPath(file));
    m_legacyMedia.forgetNames();
    return files;
}

// Orphans

void LibraryStore::removeLegacyMediaFiles()
{
    removeUnlessReferenced(m_legacyMedia.legacyMediaFiles(), {});
    m_legacyMedia.forgetNames();
}

LibraryStore::FolderListing LibraryStore::listFolders() const
{
    OpenFolder::Listing media = OpenFolder(mediaPath()).list();
    OpenFolder::Listing root = OpenFolder(rootPath()).list();
    return {std::move(root.names), std::move(media.names), std::move(media.regularFiles), root.isComplete,
            media.isComplete};
}

void LibraryStore::pruneOrphans(const QList<VideoItemRecord>& records)
{
    pruneOrphans(records, listFolders());
}

void LibraryStore::pruneOrphans(const QList<VideoItemRecord>& records, const FolderListing& listed)
{
    QList<ItemReference> items;
    items.reserve(records.size());
    for (const VideoItemRecord& record : records)
        items.append({record.id, referencedFile(record)});
    removeOrphans(findOrphans(items, pruneBasis(), listed), {});
}

LibraryStore::PruneBasis LibraryStore::pruneBasis() const
{
    return {m_manifest.undecodableIds(), namesKeptAsStored(), m_legacyMedia.storedLegacyNames()};
}

std::optional<QUrl> LibraryStore::referencedFile(const VideoItemRecord& record) const
{
    if (record.source.kind == SourceRecord::Kind::localFile)
        return record.source.lastKnownPath.isEmpty() ? std::nullopt
                                                     : std::optional(QUrl::fromLocalFile(record.source.lastKnownPath));
    return record.audioPath ? m_paths.audioURL(*record.audioPath) : std::nullopt;
}

std::optional<QString> LibraryStore::referencedAudioName(const QUrl& audio) const
{
    const std::optional<QString> path = m_paths.relativePath(audio);
    const std::optional<QUrl> inside = path ? m_paths.audioURL(*path) : std::nullopt;
    return inside ? std::optional(QFileInfo(inside->toLocalFile()).fileName()) : std::nullopt;
}

void LibraryStore::addReferences(const QList<ItemReference>& items, QSet<QString>& ids, QSet<QString>& audioNames) const
{
    for (const ItemReference& item : items) {
        ids.insert(FileName::matchKey(item.id.toString(QUuid::WithoutBraces)));
        if (item.fileURL) {
            if (auto name = referencedAudioName(*item.fileURL))
                audioNames.insert(FileName::matchKey(*name));
        }
    }
}

LibraryStore::Orphans LibraryStore::findOrphans(const QList<ItemReference>& items, PruneBasis basis,
                                                const FolderListing& listed) const
{
    Orphans orphans;
    if (ManifestFile::holdsKeptManifest(listed.rootEntries)) {
        orphans.holdsKeptManifest = true;
        return orphans;
    }
    if (!listed.isRootComplete || !listed.isMediaComplete) {
        orphans.isListingIncomplete = true;
        return orphans;
    }
    addReferences(items, basis.knownIds, basis.referencedNames);
    QSet<QString> legacyKeys;
    for (const QString& name : basis.legacyNames)
        legacyKeys.insert(FileName::matchKey(name));
    for (const QString& name : listed.rootEntries) {
        if (UuidText::isUuid(name) && !basis.knownIds.contains(FileName::matchKey(name)))
            orphans.itemFolders.append(name);
    }
    for (const QString& name : listed.mediaEntries) {
        const QString key = FileName::matchKey(name);
        if (legacyKeys.contains(key))
            orphans.presentLegacyNames.append(name);
        else if (!basis.referencedNames.contains(key))
            orphans.mediaEntries.append(name);
    }
    return orphans;
}

void LibraryStore::removeOrphans(const Orphans& orphans, const QList<ItemReference>& itemsNow)
{
    if (orphans.holdsKeptManifest) {
        qCInfo(lcLibraryStore, "Not pruning: an unreadable library.json is kept in the library folder");
        return;
    }
    if (orphans.isListingIncomplete) {
        qCInfo(lcLibraryStore, "Not pruning: the library folder could not be listed to its end");
        return;
    }
    QSet<QString> keptIds;
    QSet<QString> keptNames;
    addReferences(itemsNow, keptIds, keptNames);
    for (const QString& name : orphans.itemFolders) {
        if (keptIds.contains(FileName::matchKey(name)))
            continue;
        qCInfo(lcLibraryStore, "Pruning orphaned item directory %s", qUtf8Printable(name));
        SafeRemoval::removeInside(rootPath(), rootPath() + '/' + name);
    }
    for (const QString& name : orphans.mediaEntries) {
        if (keptNames.contains(FileName::matchKey(name)))
            continue;
        qCInfo(lcLibraryStore, "Pruning orphaned audio %s", qUtf8Printable(name));
        SafeRemoval::removeInside(rootPath(), mediaPath() + '/' + name);
    }
    m_legacyMedia.keepNames(orphans.presentLegacyNames);
}

