#pragma once

#include "library/folder/LibraryStore.h"
#include "library/folder/VideoItemRecord.h"
#include "library/items/VideoItem.h"

#include <QByteArray>
#include <QUrl>

#include <memory>
#include <optional>

class ItemFileLookup;

/// Converts between a library item and its stored record: `record` for
/// saving, `restore` for loading a folder's manifest.
class VideoItemRecordMapping
{
public:
    /// What resolving a restored local file found.
    struct ResolvedLocalFile {
        QUrl url;
        std::optional<QByteArray> bookmark;
        bool isMissing = false;
        bool needsSave = false;
    };

    /// What the disk holds for one record, as restoring needs it. A file
    /// whose check failed counts as there, as the record has it, and the
    /// answer is not certain.
    struct FoundFiles {
        bool hasTranscript = false; // when false, nothing else was looked at
        bool hasSummary = false;
        bool hasThumbnail = false; // a "thumb.png" entry; its header is checked after opening
        std::optional<QUrl> downloadedAudio;
        /// A download behind a "Media" that is a link: not used, and its
        /// stored path kept (FolderPruning::keepAudioPathAsStored).
        std::optional<QString> audioPathKeptAsStored;
        ResolvedLocalFile local; // for a local file only
        bool isCertain = true; // every check had an answer: what is missing is missing
    };
    /// The files of every record, in record order.
    struct FoundLibrary {
        QList<FoundFiles> records;
        bool isCertain = true; // true for every record
    };

    /// The stored form of an item; makes a local file's bookmark when it has
    /// none. Without a store no audio path is recorded; an item without
    /// audio keeps the path the store kept as stored for it.
    static VideoItemRecord record(VideoItem& item, const LibraryStore* store);
    /// Looks up the record's files; only reads the disk, so any thread may
    /// call it while the store stays as it is.
    static FoundFiles findFiles(const VideoItemRecord& record, const ItemFileLookup& lookup);
    /// `findFiles` for every record, spread over the thread pool. `listed`:
    /// the library folder and "Media" at about this time.
    static FoundLibrary findFiles(const QList<VideoItemRecord>& records, const LibraryStore& store,
                                  const FolderPruning::FolderListing& listed);
    /// The item a record describes, with the stage its files on disk give it.
    /// Sets `needsSave` when the record should be written again.
    static std::shared_ptr<VideoItem> restore(const VideoItemRecord& record, const FoundFiles& files,
                                              const LibraryStore& store, bool& needsSave);
    /// Finds a restored local file by its bookmark, else by its last known path.
    static ResolvedLocalFile resolveLocalFile(const std::optional<QByteArray>& bookmark, const QString& lastKnownPath);
};
