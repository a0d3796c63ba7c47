/*
 * Turns the records read from the manifest into live items and reports what the read means for
 * later steps. The file checks for all records run first, then each record is restored or dropped
 * by its own answer. Along the way it gathers whether a save is due and whether the checks were
 * certain.
 */
#include "library/folder/RestoredItems.h"

#include "library/folder/LibraryStore.h"
#include "library/folder/VideoItemRecordMapping.h"
#include "library/items/RetryPlan.h"
#include "library/items/VideoItem.h"

#include <QtConcurrent/QtConcurrentRun>

RestoredItems RestoredItems::fromRecords(std::optional<QList<VideoItemRecord>> records, LibraryStore& store,
                                         const FolderPruning::FolderListing& listed)
{
    RestoredItems restored;
    restored.wasRead = records.has_value();
    // No value means the read gave nothing, while an empty list counts as read and gives an empty
    // library.
    if (!restored.wasRead)
        return restored;
    VideoItemRecordMapping::FoundLibrary found = VideoItemRecordMapping::findFiles(*records, store, listed);
    restored.checksAreCertain = found.isCertain;
    restored.items.reserve(records->size());
    // Both lists share one order, so index i pairs a record with its own files.
    for (qsizetype i = 0; i < records->size(); ++i) {
        if (!found.records[i].hasTranscript) {
            restored.needsSave = true;
            continue;
        }
        restored.items.append(
            VideoItemRecordMapping::restore((*records)[i], found.records[i], store, restored.needsSave));
        // The path goes to the pruning so that the next record of this item, which has no audio
        // URL, can write it back.
        if (const std::optional<QString>& path = found.records[i].audioPathKeptAsStored)
            store.pruning().keepAudioPathAsStored((*records)[i].id, *path);
    }
    // Freeing thousands of records is no work for the main thread; what the
    // items share with them is counted atomically.
    QtConcurrent::run([spent = std::move(*records), found = std::move(found)] {});
    return restored;
}

void RestoredItems::restateUnfinishedSummary(VideoItem& item)
{
    // Nothing happens unless the item failed at the summary and its transcript turned out empty;
    // then the message is chosen again from what the item holds now.
    const VideoItem::Stage& stage = item.stage();
    if (!stage.isFailed() || stage.failedStep() != ProcessingStep::summarize || !item.segments().isEmpty())
        return;
    item.setStage(VideoItem::Stage::failed(ProcessingStep::summarize, RetryPlan::unfinishedSummaryMessage(item)));
}
