#pragma once

// What the tests reach in the library beyond what the windows use: the open
// folder's store, a manifest save on demand, and putting in or starting an
// item without the gate that adding and retrying ask.

#include "library/VideoLibrary.h"

class VideoLibraryTestAccess
{
public:
    /// Null while the folder is unavailable.
    static LibraryStore* store(const VideoLibrary& library) { return library.m_folder.store().get(); }
    static void save(VideoLibrary& library) { library.m_folder.save(); }
    /// Puts the item at the front of the list and selects it, as adding does.
    static void insertAndSelect(VideoLibrary& library, const VideoLibrary::ItemPointer& item) { library.m_runs.add(item); }
    /// Starts the item's run at `start`, asking no gate.
    static void startPipeline(VideoLibrary& library, const VideoLibrary::ItemPointer& item, PipelineStart start)
    {
        library.m_runs.start(item, start);
    }
};
