/*
 * Joins the item list, the folder and the runs into one object for the windows. Signals of the
 * three parts are passed on or trigger updates here: an added item is selected, a list reset drops
 * a stale selection, and changes in processing or the folder recompute what may happen. The
 * setters of window state emit only on a real change. Deleting and starring first ask mayEdit()
 * and otherwise do nothing.
 */
#include "library/VideoLibrary.h"

#include <utility>

VideoLibrary::VideoLibrary(AppSettings& settings, std::unique_ptr<PipelineRunner> runner, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_folder(settings, m_items)
    , m_runs(m_items, m_folder, std::move(runner))
{
    // Connected before openRemembered(), so that signals sent while the folder opens are not
    // missed.
    connect(&m_items, &LibraryItems::countsChanged, this, &VideoLibrary::countsChanged);
    connect(&m_items, &LibraryItems::isProcessingChanged, this, &VideoLibrary::isProcessingChanged);
    connect(&m_items, &LibraryItems::listReset, this, &VideoLibrary::dropSelectionIfGone);
    connect(&m_folder, &LibraryFolder::rootUnavailablePathChanged, this, &VideoLibrary::rootUnavailablePathChanged);
    connect(&m_folder, &LibraryFolder::migrationProgressChanged, this, &VideoLibrary::migrationProgressChanged);
    connect(&m_runs, &ItemRuns::added, this, &VideoLibrary::show);
    connect(&m_runs, &ItemRuns::addedFileRead, this, &VideoLibrary::addedFileRead);
    connect(&m_items, &LibraryItems::isProcessingChanged, this, &VideoLibrary::noteWhatMayHappen);
    connect(&m_folder, &LibraryFolder::rootUnavailablePathChanged, this, &VideoLibrary::noteWhatMayHappen);
    connect(&m_folder, &LibraryFolder::migrationProgressChanged, this, &VideoLibrary::noteWhatMayHappen);
    m_folder.openRemembered();
    // Sets the starting values without a signal; later changes are measured against them.
    m_mayStart = mayStart();
    m_mayEdit = mayEdit();
}

VideoLibrary::~VideoLibrary()
{
    // Runs while the members still exist, so pending saves are written before the folder is
    // destroyed.
    flushSaves();
}

VideoLibrary::ItemPointer VideoLibrary::selectedItem() const
{
    return m_selectedItemID ? item(*m_selectedItemID) : nullptr;
}

void VideoLibrary::setFilter(LibraryFilter filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    emit filterChanged();
}

void VideoLibrary::setSelectedItemID(std::optional<QUuid> id)
{
    if (m_selectedItemID != id) {
        m_selectedItemID = id;
        emit selectedItemIDChanged();
    }
    // Outside the check above: selecting the same id again sends no signal but still asks for the
    // item's files.
    if (const ItemPointer selected = selectedItem())
        loadArtifacts(*selected);
}

void VideoLibrary::setAddPopoverPresented(bool presented)
{
    if (m_isAddPopoverPresented == presented)
        return;
    m_isAddPopoverPresented = presented;
    emit isAddPopoverPresentedChanged();
}

void VideoLibrary::setFileImporterPresented(bool presented)
{
    if (m_isFileImporterPresented == presented)
        return;
    m_isFileImporterPresented = presented;
    emit isFileImporterPresentedChanged();
}

void VideoLibrary::setLocateTargetID(std::optional<QUuid> id)
{
    if (m_locateTargetID == id)
        return;
    m_locateTargetID = id;
    emit locateTargetIDChanged();
}

void VideoLibrary::setLocateImporterPresented(bool presented)
{
    if (m_isLocateImporterPresented == presented)
        return;
    m_isLocateImporterPresented = presented;
    emit isLocateImporterPresentedChanged();
}

// A new item is shown under its kind's filter, unless the unfinished ones are shown.
void VideoLibrary::show(const ItemPointer& added)
{
    if (m_filter != LibraryFilter::inProgress)
        setFilter(added->mediaKind() == MediaKind::audio ? LibraryFilter::audio : LibraryFilter::videos);
    setSelectedItemID(added->id());
}

void VideoLibrary::noteWhatMayHappen()
{
    if (mayStart() == m_mayStart && mayEdit() == m_mayEdit)
        return;
    // Stored before the signal, so a slot that leads back here compares with the new values and
    // does not announce them twice.
    m_mayStart = mayStart();
    m_mayEdit = mayEdit();
    emit mayStartOrEditChanged();
}

void VideoLibrary::dropSelectionIfGone()
{
    // An id is set but no longer finds an item.
    if (m_selectedItemID && !selectedItem())
        setSelectedItemID(std::nullopt);
}

void VideoLibrary::deleteItem(const ItemPointer& item)
{
    if (!item || !mayEdit())
        return;
    // Runs are cancelled before the folder deletes the item, including those of other items listed
    // for the same id.
    ItemRuns::cancel(*item);
    for (const auto& sharing : m_items.itemsWith(item->id()))
        ItemRuns::cancel(*sharing);
    m_folder.deleteItem(item);
    dropSelectionIfGone();
}

void VideoLibrary::toggleStar(VideoItem& item)
{
    if (!mayEdit())
        return;
    item.setStarred(!item.isStarred());
    m_folder.save();
}
