#pragma once

#include "library/folder/LibraryFolder.h"
#include "library/items/LibraryFilter.h"
#include "library/items/LibraryItems.h"
#include "library/items/VideoItem.h"
#include "library/runs/ItemRuns.h"
#include "library/runs/PipelineRunner.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

class AppSettings;

/// The application's one model, as the windows see it: the items of the open
/// library folder, the sidebar filter, the selection, what the windows
/// present, and the operations they call. The items' list, the folder's life
/// and the items' runs are parts of their own; this face forwards to them.
/// Confined to the main thread.
///
/// Observed properties announce changes through their signals, and only when
/// the value differs; the list's rows are announced by `itemList()`.
/// Refused operations are silent: they do nothing (adding a link answers false).
///
/// Two questions decide what may happen, and the windows ask them as the
/// operations do: `mayStart()` before adding, retrying, re-summarising or
/// moving, `mayEdit()` before any other change of the folder.
class VideoLibrary : public QObject
{
    Q_OBJECT
public:
    using ItemPointer = std::shared_ptr<VideoItem>;
    using RelocationPlan = ::RelocationPlan;
    using RelocationError = ::RelocationError;

    /// Builds the library around the user's settings and its processing
    /// runner (which owns the services, already created), then opens the
    /// remembered library folder.
    VideoLibrary(AppSettings& settings, std::unique_ptr<PipelineRunner> runner, QObject* parent = nullptr);
    ~VideoLibrary() override;

    /// The settings the windows that show this library read and write.
    AppSettings& settings() const { return m_settings; }

    // Items.

    const QList<ItemPointer>& items() const { return m_items.all(); }
    /// The items with their rows announced, for a list model to follow.
    const LibraryItems& itemList() const { return m_items; }
    ItemPointer item(const QUuid& id) const { return m_items.item(id); }
    ItemPointer selectedItem() const;
    /// The first item, in list order, that is still being processed.
    ItemPointer currentProcessingItem() const { return m_items.currentProcessingItem(); }
    /// An item is being processed; one of the reasons `mayStart()` is false,
    /// for views that say why.
    bool isProcessing() const { return m_items.isProcessing(); }
    /// Whether `item` is listed under `filter`.
    static bool isInFilter(const VideoItem& item, LibraryFilter filter) { return LibraryItems::isInFilter(item, filter); }
    /// How many items `filter` lists; kept up to date as items change.
    int count(LibraryFilter filter) const { return m_items.count(filter); }

    // Observed state.

    LibraryFilter filter() const { return m_filter; }
    void setFilter(LibraryFilter filter);
    std::optional<QUuid> selectedItemID() const { return m_selectedItemID; }
    /// Stores the selection, then reads the selected item's files when pending.
    void setSelectedItemID(std::optional<QUuid> id);
    bool isAddPopoverPresented() const { return m_isAddPopoverPresented; }
    void setAddPopoverPresented(bool presented);
    bool isFileImporterPresented() const { return m_isFileImporterPresented; }
    void setFileImporterPresented(bool presented);
    std::optional<QUuid> locateTargetID() const { return m_locateTargetID; }
    void setLocateTargetID(std::optional<QUuid> id);
    bool isLocateImporterPresented() const { return m_isLocateImporterPresented; }
    void setLocateImporterPresented(bool presented);
    std::optional<QString> rootUnavailablePath() const { return m_folder.rootUnavailablePath(); }
    bool isRootUnavailable() const { return m_folder.isRootUnavailable(); }
    /// Why the library cannot be opened, while it cannot; read with the path.
    LibraryFolder::UnavailableReason rootUnavailableReason() const { return m_folder.unavailableReason(); }
    /// What more the reason says: why the manifest could not be read, or where the folder is open.
    QString rootUnavailableDetail() const { return m_folder.unavailableDetail(); }
    std::optional<double> migrationProgress() const { return m_folder.migrationProgress(); }
    /// A move of the library folder runs; the windows show it. Its copy is
    /// what the library becomes, so meanwhile nothing may be edited or
    /// started, and no other folder is switched to.
    bool isRelocating() const { return m_folder.isRelocating(); }

    // What may happen now.

    /// Whether work may start: adding a link or a file, retrying,
    /// re-summarising, moving or adopting a library. Only while the folder
    /// may be edited and no item is being processed: one run at a time.
    bool mayStart() const { return m_folder.mayStart(); }
    /// Whether the open folder may be changed: deleting, starring, relinking,
    /// reclaiming audio. Only while a folder is open and no move copies it;
    /// unlike starting, editing goes on while an item is processed.
    bool mayEdit() const { return m_folder.mayEdit(); }

    // The library folder.

    std::optional<QUrl> rootURL() const { return m_folder.rootURL(); }
    std::optional<QUrl> mediaFolderURL() const { return m_folder.mediaFolderURL(); }
    bool isDefaultLocation() const { return m_folder.isDefaultLocation(); }

    // Moving the library folder.

    /// Checks a move to `destination`; throws RelocationError, changes nothing.
    RelocationPlan planRelocation(const QUrl& destination) const { return m_folder.planRelocation(destination); }
    /// Copies the library to the plan's folder, verifies it, removes the
    /// originals and switches there. Throws RelocationError, FileError,
    /// LibraryLocation::MigrationError or CancellationError; on any failure the
    /// library stays where it was.
    QCoro::Task<> startRelocation(RelocationPlan plan) { return m_folder.startRelocation(std::move(plan)); }
    void cancelRelocation() { m_folder.cancelRelocation(); }
    /// At the end of the process: stops a running move and waits until its
    /// files are settled, leaving a whole library in the remembered folder.
    void abandonRelocation() { m_folder.abandonRelocation(); }
    /// Switches to a folder that already holds a library; only while `mayStart()`.
    void adoptExistingLibrary(const QUrl& folder) { m_folder.adoptExistingLibrary(folder); }
    /// Switches to a folder holding "library.json"; throws noLibraryAtLocation
    /// otherwise. These two are the ways out of an unavailable folder: they
    /// need no open folder and wait only while a move runs.
    void reconnectLibrary(const QUrl& folder) { m_folder.reconnectLibrary(folder); }
    void useDefaultLocation() { m_folder.useDefaultLocation(); }
    /// Bytes of downloaded audio in the folder that can be deleted.
    qint64 reclaimableAudioBytes() const { return m_folder.reclaimableAudioBytes(); }
    void reclaimDownloadedAudio() { m_folder.reclaimDownloadedAudio(); }

    // Saving and an item's files.

    /// Waits until every save handed to the background has been written.
    void flushSaves() { m_folder.flushSaves(); }
    /// Reads a restored item's transcript and summary, once.
    void loadArtifacts(VideoItem& item) { m_folder.loadArtifacts(item); }
    bool hasSummary(const VideoItem& item) const { return m_folder.hasSummary(item); }
    bool hasTranscript(const VideoItem& item) const { return item.hasTranscript(); }

    // Adding and managing items.

    bool addLink(const QString& text) { return m_runs.addLink(text); }
    void addFile(const QUrl& fileURL) { m_runs.addFile(fileURL); }
    void deleteItem(const ItemPointer& item);
    void toggleStar(VideoItem& item);
    void retry(const ItemPointer& item) { m_runs.retry(item); }
    void resummarize(const ItemPointer& item) { m_runs.resummarize(item); }
    void relink(const ItemPointer& item, const QUrl& fileURL) { m_runs.relink(item, fileURL); }
    /// Cancels the task of every unfinished item; changes no stage.
    void cancelProcessing() { m_runs.cancelAll(); }

signals:
    /// A filter's count or the transcribed duration of the items changed:
    /// the list changed, or an item's stage, star, source (its media kind),
    /// duration or having a transcript did.
    void countsChanged();
    void filterChanged();
    void selectedItemIDChanged();
    void isAddPopoverPresentedChanged();
    void isFileImporterPresentedChanged();
    void locateTargetIDChanged();
    void isLocateImporterPresentedChanged();
    void rootUnavailablePathChanged();
    void migrationProgressChanged();
    /// `isProcessing()` changed: an item's stage or the item list moved it.
    void isProcessingChanged();
    /// `mayStart()` or `mayEdit()` changed: an item's run, a move or the
    /// folder's opening or closing moved it.
    void mayStartOrEditChanged();
    /// An added file's duration and thumbnail have been read, or found absent.
    void addedFileRead(const QUuid& itemID);

private:
    // The tests reach the store, the save and unchecked starts through it.
    friend class VideoLibraryTestAccess;

    void show(const ItemPointer& added);
    void dropSelectionIfGone();
    void noteWhatMayHappen();

    AppSettings& m_settings;
    LibraryItems m_items;
    // Goes after the runs: a run asks it for the store and the save to the end.
    LibraryFolder m_folder;
    ItemRuns m_runs;
    LibraryFilter m_filter = LibraryFilter::videos;
    std::optional<QUuid> m_selectedItemID;
    bool m_isAddPopoverPresented = false;
    bool m_isFileImporterPresented = false;
    std::optional<QUuid> m_locateTargetID;
    bool m_isLocateImporterPresented = false;
    // As last announced.
    bool m_mayStart = false;
    bool m_mayEdit = false;
};
