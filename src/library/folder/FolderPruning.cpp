/*
 * Chooses which files of a library folder may be deleted, and deletes them. Removal of audio
 * starts from the items giving it up: their downloads become candidates, and unreferenced()
 * strikes out those that another item or a path kept as stored still names. Pruning starts from
 * the disk instead: findOrphans() compares a folder listing with the basis and the items, and
 * removeOrphans() checks its finds against the items once more before deleting. Both ways compare
 * names by FileName::matchKey, so a difference in case alone never makes a file look unused.
 */
#include "library/folder/FolderPruning.h"

#include "library/folder/FolderPaths.h"
#include "library/folder/ItemFiles.h"
#include "library/folder/LegacyMedia.h"
#include "library/folder/ManifestFile.h"
#include "library/text/UuidText.h"
#include "platform/desktop/Logging.h"
#include "platform/files/FileName.h"
#include "platform/files/OpenFolder.h"
#include "platform/files/SafeRemoval.h"

#include <QFile>
#include <QFileInfo>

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

// All four are held by reference and must outlive this object.
FolderPruning::FolderPruning(const FolderPaths& paths, const ManifestFile& manifest, const ItemFiles& itemFiles,
                             LegacyMedia& legacyMedia)
    : m_paths(paths)
    , m_manifest(manifest)
    , m_itemFiles(itemFiles)
    , m_legacyMedia(legacyMedia)
{
}

QString FolderPruning::rootPath() const
{
    return m_paths.rootPath();
}

QString FolderPruning::mediaPath() const
{
    return m_paths.mediaPath();
}

// Removal

void FolderPruning::deleteArtifacts(const QUuid& id, const std::optional<QUrl>& audioURL)
{
    SafeRemoval::removeInside(rootPath(), m_itemFiles.itemFolderPath(id));
    // Forgotten before the audio is removed: namesKeptAsStored() would otherwise still list this
    // item's own path, and unreferenced() would keep the file on its account.
    m_audioPathsKeptAsStored.remove(id);
    removeAudio(id, audioURL);
}

void FolderPruning::keepAudioPathAsStored(const QUuid& id, const QString& relativePath)
{
    m_audioPathsKeptAsStored.insert(id, relativePath);
}

std::optional<QString> FolderPruning::audioPathKeptAsStored(const QUuid& id) const
{
    const auto found = m_audioPathsKeptAsStored.constFind(id);
    return found == m_audioPathsKeptAsStored.cend() ? std::nullopt : std::optional(*found);
}

QSet<QString> FolderPruning::namesKeptAsStored() const
{
    // Two sources are joined: audio names from records that couldn't be decoded, and the paths set
    // aside by keepAudioPathAsStored(). A path that audioURL() refuses adds no name.
    QSet<QString> names = matchKeys(m_manifest.undecodableAudioNames());
    for (const QString& path : m_audioPathsKeptAsStored) {
        if (const std::optional<QUrl> url = m_paths.audioURL(path))
            names.insert(FileName::matchKey(QFileInfo(url->toLocalFile()).fileName()));
    }
    return names;
}

void FolderPruning::removeAudio(const QUuid& owner, const std::optional<QUrl>& audioURL)
{
    removeAudio({{owner, audioURL}});
}

void FolderPruning::removeAudio(const QList<ItemReference>& owners)
{
    removeAudioFiles(removableAudio(owners));
}

QList<QUrl> FolderPruning::removableAudio(const QList<ItemReference>& owners) const
{
    QList<QUrl> files;
    QSet<QUuid> ids;
    for (const ItemReference& owner : owners) {
        // The id goes in even when the owner has no usable file: ids says whose references don't
        // count, files says what may go.
        ids.insert(owner.id);
        if (owner.fileURL && m_paths.isDownloadedAudio(*owner.fileURL))
            files.append(*owner.fileURL);
    }
    return unreferenced(files, ids);
}

void FolderPruning::removeAudioFiles(const QList<QUrl>& files)
{
    for (const QUrl& file : files)
        QFile::remove(FolderPaths::standardizedPath(file));
}

void FolderPruning::removeUnlessReferenced(const QList<QUrl>& files, const QSet<QUuid>& owners)
{
    removeAudioFiles(unreferenced(files, owners));
}

// An item list that cannot be had counts as referring to every file.
QList<QUrl> FolderPruning::unreferenced(const QList<QUrl>& files, const QSet<QUuid>& owners) const
{
    // With no candidates the items needn't be asked at all.
    if (files.isEmpty())
        return {};
    QSet<QString> names;
    for (const QUrl& file : files)
        names.insert(FileName::matchKey(file.fileName()));
    QSet<QString> kept = namesKeptAsStored();
    if (m_itemReferences) {
        const std::optional<QList<ItemReference>> items = m_itemReferences();
        // An empty answer means that nothing may be removed, so failing to learn the references
        // leaves the files in place.
        if (!items)
            return {};
        for (const ItemReference& item : *items) {
            // The name first: few items share one, and the whole check costs more.
            if (owners.contains(item.id) || !item.fileURL
                || !names.contains(FileName::matchKey(item.fileURL->fileName())))
                continue;
            // Sharing a name isn't enough: an item that plays "a.m4a" from outside the library
            // folder yields no name here and doesn't keep the download "a.m4a". Inside the folder
            // the name alone counts, whatever subfolder it is in.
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

QList<QUrl> FolderPruning::reclaimableAudio(const QList<ItemReference>& owners) const
{
    QList<QUrl> files;
    QSet<QString> paths; // a download two items share is one file
    const auto add = [&](const QUrl& file) {
        if (!paths.contains(FolderPaths::standardizedPath(file))) {
            paths.insert(FolderPaths::standardizedPath(file));
            files.append(file);
        }
    };
    // With items A and B as owners of one download, the file is listed once and may go, as both
    // ids are passed over. If an item C refers to it too, C isn't among the ids and the file
    // stays.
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

QList<QUrl> FolderPruning::reclaimAudio(const QList<ItemReference>& owners)
{
    // Chosen before the legacy names are forgotten, because the choice asks m_legacyMedia for its
    // files.
    const QList<QUrl> files = reclaimableAudio(owners);
    removeAudioFiles(files);
    m_legacyMedia.forgetNames();
    return files;
}

// Orphans

void FolderPruning::removeLegacyMediaFiles()
{
    // No owners are named, so a reference from any item keeps a legacy file.
    removeUnlessReferenced(m_legacyMedia.legacyMediaFiles(), {});
    m_legacyMedia.forgetNames();
}

FolderPruning::FolderListing FolderPruning::listFolders() const
{
    OpenFolder::Listing media = OpenFolder(mediaPath()).list();
    OpenFolder::Listing root = OpenFolder(rootPath()).list();
    return {std::move(root.names), std::move(media.names), std::move(media.regularFiles), root.isComplete,
            media.isComplete};
}

void FolderPruning::pruneOrphans(const QList<VideoItemRecord>& records)
{
    pruneOrphans(records, listFolders());
}

void FolderPruning::pruneOrphans(const QList<VideoItemRecord>& records, const FolderListing& listed)
{
    QList<ItemReference> items;
    items.reserve(records.size());
    for (const VideoItemRecord& record : records)
        items.append({record.id, referencedFile(record)});
    // The list of items to check again is empty because the search has just used the same records,
    // with no step in between where they could change.
    removeOrphans(findOrphans(items, pruneBasis(), listed), {});
}

FolderPruning::PruneBasis FolderPruning::pruneBasis() const
{
    return {m_manifest.undecodableIds(), namesKeptAsStored(), m_legacyMedia.storedLegacyNames()};
}

std::optional<QUrl> FolderPruning::referencedFile(const VideoItemRecord& record) const
{
    // A local item's file is given as it was last known, inside the library folder or not;
    // referencedAudioName() later sorts out those outside.
    if (record.source.kind == SourceRecord::Kind::localFile)
        return record.source.lastKnownPath.isEmpty() ? std::nullopt
                                                     : std::optional(QUrl::fromLocalFile(record.source.lastKnownPath));
    return record.audioPath ? m_paths.audioURL(*record.audioPath) : std::nullopt;
}

std::optional<QString> FolderPruning::referencedAudioName(const QUrl& audio) const
{
    // Going to a relative path and back applies the checks of audioURL() too, so a file that only
    // looks inside by its text gives no name.
    const std::optional<QString> path = m_paths.relativePath(audio);
    const std::optional<QUrl> inside = path ? m_paths.audioURL(*path) : std::nullopt;
    return inside ? std::optional(QFileInfo(inside->toLocalFile()).fileName()) : std::nullopt;
}

void FolderPruning::addReferences(const QList<ItemReference>& items, QSet<QString>& ids, QSet<QString>& audioNames) const
{
    for (const ItemReference& item : items) {
        // toString() gives lower-case digits while new item folders are named in upper case; the
        // key makes the two equal.
        ids.insert(FileName::matchKey(item.id.toString(QUuid::WithoutBraces)));
        if (item.fileURL) {
            if (auto name = referencedAudioName(*item.fileURL))
                audioNames.insert(FileName::matchKey(*name));
        }
    }
}

FolderPruning::Orphans FolderPruning::findOrphans(const QList<ItemReference>& items, PruneBasis basis,
                                                const FolderListing& listed) const
{
    Orphans orphans;
    // Tested before anything else: with a manifest set aside, the items given may not be all that
    // the folder belongs to, and every other folder would look orphaned.
    if (ManifestFile::holdsKeptManifest(listed.rootEntries)) {
        orphans.holdsKeptManifest = true;
        return orphans;
    }
    if (!listed.isRootComplete || !listed.isMediaComplete) {
        orphans.isListingIncomplete = true;
        return orphans;
    }
    // basis was passed by value, so the items' ids and names are added to this call's own copy.
    addReferences(items, basis.knownIds, basis.referencedNames);
    QSet<QString> legacyKeys;
    for (const QString& name : basis.legacyNames)
        legacyKeys.insert(FileName::matchKey(name));
    for (const QString& name : listed.rootEntries) {
        // Only names that read as a UUID are candidates, so the manifest, "Media" and other
        // entries of the root are left alone.
        if (UuidText::isUuid(name) && !basis.knownIds.contains(FileName::matchKey(name)))
            orphans.itemFolders.append(name);
    }
    for (const QString& name : listed.mediaEntries) {
        const QString key = FileName::matchKey(name);
        // Legacy downloads are set apart before the reference test. With "a", "b" and "old" in the
        // folder, "a" referenced and "old" a legacy name, only "b" becomes an orphan and "old" is
        // reported as present.
        if (legacyKeys.contains(key))
            orphans.presentLegacyNames.append(name);
        else if (!basis.referencedNames.contains(key))
            orphans.mediaEntries.append(name);
    }
    return orphans;
}

void FolderPruning::removeOrphans(const Orphans& orphans, const QList<ItemReference>& itemsNow)
{
    // Both early returns also skip keepNames() below: findOrphans() stopped before it filled
    // presentLegacyNames, and the empty list would wrongly say that no legacy download is left.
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
    // Looked up afresh, as the search may have run on another thread meanwhile: if an item has
    // come to refer to "b" since it was listed as an orphan, "b" is passed over here.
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
    // Narrows the legacy names to those the listing showed, spelled as they are on disk.
    m_legacyMedia.keepNames(orphans.presentLegacyNames);
}

