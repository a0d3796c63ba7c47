#pragma once

#include "library/folder/FolderPruning.h"

#include <QList>

#include <memory>

class LibraryItems;
class LibraryStore;
class VideoItem;

/// What reclaiming the downloaded audio of the open folder takes: the audio of
/// the persisted items that are done with it, and the legacy downloads, but
/// nothing another item still refers to (the store decides that).
class AudioReclaim
{
public:
    AudioReclaim(const LibraryItems& items, LibraryStore& store);

    /// Bytes of downloaded audio in the folder that can be deleted.
    qint64 bytes() const;
    /// Removes that audio; the items whose file went no longer refer to it.
    void reclaim();

private:
    QList<std::shared_ptr<VideoItem>> itemsWithReclaimableAudio() const;
    static QList<FolderPruning::ItemReference> referencesOf(const QList<std::shared_ptr<VideoItem>>& items);

    const LibraryItems& m_items;
    LibraryStore& m_store;
};
