#pragma once

#include "library/folder/FolderPruning.h"
#include "library/folder/VideoItemRecord.h"

#include <QList>

#include <memory>
#include <optional>

class LibraryStore;
class VideoItem;

/// The items a read of the manifest gives back: those whose files were found.
struct RestoredItems {
    QList<std::shared_ptr<VideoItem>> items;
    bool wasRead = false;
    bool checksAreCertain = true;
    bool needsSave = false;

    /// The manifest's items whose files were found; a record without its
    /// transcript is dropped, and the manifest saved without it.
    static RestoredItems fromRecords(std::optional<QList<VideoItemRecord>> records, LibraryStore& store,
                                     const FolderPruning::FolderListing& listed);
    /// The message of an item whose summary did not finish was chosen before
    /// its transcript was read; an empty one changes what Retry will do.
    static void restateUnfinishedSummary(VideoItem& item);
};
