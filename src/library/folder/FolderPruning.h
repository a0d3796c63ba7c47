#pragma once

#include "library/folder/VideoItemRecord.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class FolderPaths;
class ItemFiles;
class LegacyMedia;
class ManifestFile;

/// What goes from the library folder and what stays: an item's files when it
/// is deleted, audio no item needs any more, and the orphans that a start
/// finds (item folders and media files that no record refers to). What an
/// item refers to is kept, and so is what the manifest's last read could not
/// decode. Removals are logged under "Skimwell.LibraryStore". Main thread,
/// but for what says otherwise.
class FolderPruning
{
public:
    FolderPruning(const FolderPaths& paths, const ManifestFile& manifest, const ItemFiles& itemFiles,
                  LegacyMedia& legacyMedia);

    // Audio and removal. Nothing outside the library folder is ever removed,
    // no symbolic link is followed, and no file that an item of the library
    // refers to is removed for another.

    /// What keeps an item's files from pruning and removal: its folder, and the file it refers to.
    struct ItemReference {
        QUuid id;
        std::optional<QUrl> fileURL; // a remote item's download, a local item's own file
    };
    /// What the library's items refer to now; nothing when that cannot be told.
    using ItemReferences = std::function<std::optional<QList<ItemReference>>()>;
    /// Where removals of audio learn which other items refer to a file. Without
    /// it only the records the last read could not decode are known.
    void setItemReferences(ItemReferences references) { m_itemReferences = std::move(references); }

    void deleteArtifacts(const QUuid& id, const std::optional<QUrl>& audioURL);
    /// An item's stored audio path whose file could not be looked at (behind a
    /// "Media" that is a link): the item does not use it, but its record keeps
    /// it, and the file it names is kept from pruning and removal, as a
    /// record kept as read is, until the item goes.
    void keepAudioPathAsStored(const QUuid& id, const QString& relativePath);
    std::optional<QString> audioPathKeptAsStored(const QUuid& id) const;
    /// Removes the audio of the item `owner` when it is downloaded audio (see
    /// isDownloadedAudio) and no other item, nor a record kept as read, refers
    /// to the same file, in any case of its name.
    void removeAudio(const QUuid& owner, const std::optional<QUrl>& audioURL);
    /// The same for the files of several items at once: a file that only they refer to goes.
    void removeAudio(const QList<ItemReference>& owners);
    /// The files `removeAudio(owners)` removes, chosen now: main thread, for
    /// it asks the items what they refer to.
    QList<QUrl> removableAudio(const QList<ItemReference>& owners) const;
    /// Removes files chosen so (a failure is ignored). Any thread.
    static void removeAudioFiles(const QList<QUrl>& files);
    /// What reclaiming the audio of `owners` removes: their downloaded audio
    /// and the legacy downloads in "Media", but none that another item or a
    /// record kept as read refers to. What the storage pane counts.
    QList<QUrl> reclaimableAudio(const QList<ItemReference>& owners) const;
    /// Removes exactly those files (a failure is ignored) and forgets the
    /// legacy downloads; answers the files it chose.
    QList<QUrl> reclaimAudio(const QList<ItemReference>& owners);

    // Orphans.

    /// The entries of the library folder and of "Media" at one moment, by name.
    struct FolderListing {
        QStringList rootEntries;
        QStringList mediaEntries;
        QStringList mediaFiles; // the regular files among mediaEntries
        bool isRootComplete = false; // every entry of the library folder is there
        bool isMediaComplete = false; // every entry of "Media" is there
    };
    /// Lists both folders; safe on any thread (it reads only the disk).
    FolderListing listFolders() const;

    /// Removes the legacy downloads that no item refers to and forgets their list.
    void removeLegacyMediaFiles();
    /// Removes item folders and media files that no record refers to. Does
    /// nothing while a refused manifest is kept in the folder.
    void pruneOrphans(const QList<VideoItemRecord>& records);
    /// The same for only the entries of an earlier listing: whatever was
    /// created since then is never touched.
    void pruneOrphans(const QList<VideoItemRecord>& records, const FolderListing& listed);

    // Pruning in three steps, so that the search runs off the main thread:
    // `pruneBasis` and `removeOrphans` on the main thread, `findOrphans` anywhere.

    /// What the folder itself keeps from pruning, copied for another thread.
    struct PruneBasis {
        QSet<QString> knownIds; // lower case
        QSet<QString> referencedNames; // as FileName::matchKey gives them
        QStringList legacyNames;
    };
    /// The entries of a listing that no item referred to when they were looked for.
    struct Orphans {
        bool holdsKeptManifest = false; // then nothing is pruned
        bool isListingIncomplete = false; // nor then: what is missing may be referred to
        QStringList itemFolders;
        QStringList mediaEntries;
        QStringList presentLegacyNames; // the legacy downloads still in "Media"
        bool isEmpty() const { return itemFolders.isEmpty() && mediaEntries.isEmpty(); }
    };
    PruneBasis pruneBasis() const;
    /// Reads only its arguments and the folder's path: safe on any thread.
    Orphans findOrphans(const QList<ItemReference>& items, PruneBasis basis, const FolderListing& listed) const;
    /// Removes the orphans, but none that an item of `itemsNow` refers to:
    /// an item that came, or changed, after the search keeps its files.
    void removeOrphans(const Orphans& orphans, const QList<ItemReference>& itemsNow);

private:
    QString rootPath() const;
    QString mediaPath() const;
    /// The file a record refers to: a remote item's download, a local item's own file.
    std::optional<QUrl> referencedFile(const VideoItemRecord& record) const;
    /// The name of the file in the folder that an item's file names, when it is inside.
    std::optional<QString> referencedAudioName(const QUrl& audioURL) const;
    /// Adds each item's folder name and the name of the file it refers to in
    /// "Media", both as FileName::matchKey gives them: a file is matched to
    /// what refers to it by that key everywhere.
    void addReferences(const QList<ItemReference>& items, QSet<QString>& ids, QSet<QString>& audioNames) const;
    /// Those of `files` that neither a record kept as read nor an item but
    /// `owners` refers to; none when the items cannot be had.
    QList<QUrl> unreferenced(const QList<QUrl>& files, const QSet<QUuid>& owners) const;
    /// The names in "Media" that what the folder keeps as stored refers to, as FileName::matchKey gives them.
    QSet<QString> namesKeptAsStored() const;
    void removeUnlessReferenced(const QList<QUrl>& files, const QSet<QUuid>& owners);


    const FolderPaths& m_paths;
    const ManifestFile& m_manifest;
    const ItemFiles& m_itemFiles;
    LegacyMedia& m_legacyMedia;
    QHash<QUuid, QString> m_audioPathsKeptAsStored;
    ItemReferences m_itemReferences;
};
