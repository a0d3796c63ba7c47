/*
 * Measures the storage folders and returns their sizes by key, either directly or as a job on the
 * thread pool.
 */
#include "views/settings/StorageSizes.h"

#include "library/folder/LibraryLocation.h"

#include <QtConcurrent/QtConcurrentRun>

namespace StorageSizes {

Figures compute(const StorageFolders& folders)
{
    const qint64 summaryModelBytes = LibraryLocation::folderSize(folders.summaryModels);
    const qint64 libraryBytes = LibraryLocation::folderSize(folders.library);
    const qint64 mediaBytes = LibraryLocation::folderSize(folders.media);
    // This total includes the summary model inside it. With 5 GB here and 2 GB for the summary
    // model, `models` becomes 3 GB.
    const qint64 speechModelBytes = LibraryLocation::folderSize(folders.speechModels);
    const qint64 downloaderBytes = LibraryLocation::folderSize(folders.downloader);
    return {
        {library, libraryBytes},
        {media, mediaBytes},
        {models, speechModelBytes - summaryModelBytes},
        {summaryModels, summaryModelBytes},
        {bin, downloaderBytes},
    };
}

Computation inBackground()
{
    return [](const StorageFolders& folders) {
        // The folders are copied into the job, which may run after the caller's reference is gone.
        return QtConcurrent::run([folders] { return compute(folders); });
    };
}

} // namespace StorageSizes
