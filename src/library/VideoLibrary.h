#pragma once

#include "library/LibraryCounts.h"
#include "library/LibraryFilter.h"
#include "library/LibraryRelocation.h"
#include "library/LibraryStore.h"
#include "library/PipelineRunner.h"
#include "library/RelocationError.h"
#include "library/RelocationPlan.h"
#include "library/VideoItem.h"
#include "library/VideoItemRecordCache.h"
#include "library/VideoItemRecordMapping.h"
#include "platform/SerialWorker.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

class AppSettings;

/// The application's one model: the items of the open library folder, the
/// sidebar filter, the selection, the state of the library folder and the
/// operations the windows call. Confined to the main thread.
///
/// Observed properties announce changes through their signals, and only when
/// the value differs; `itemsChanged()` fires on every change of the list.
/// Refused operations are silent: they do nothing (adding a link answers false).
class VideoLibrary : public QObject
{
    Q_OBJECT
public:
    using ItemPointer = std::shared_ptr<VideoItem>;
    using RelocationPlan = ::RelocationPlan;
    using RelocationError = ::RelocationError;

    using ResolvedLocalFile = VideoItemRecordMapping::ResolvedLocalFile;

    /// Builds the library around the user's settings and its processing
    /// runner (which owns the services, already created), then opens the
    /// remembered library folder.
    VideoLibrary(AppSettings& settings, std::unique_ptr<PipelineRunner> runner, QObject* parent = nullptr);
    ~VideoLibrary() override;

    PipelineRunner& pipelineRunner() const { return *m_runner; }
    /// The settings the windows that show this library read and write.
    AppSettings& settings() const { return m_settings; }

    // Items and lists.

    const QList<ItemPointer>& items() const { return m_items; }
    ItemPointer item(const QUuid& id) const;
    ItemPointer selectedItem() const;
    /// The first item, in list order, that is still being processed.
    ItemPointer currentProcessingItem() const;
    /// The busy gate: adding, retrying, re-summarising and moving wait while it holds.
    bool isProcessing() const { return currentProcessingItem() != nullptr; }
    QList<ItemPointer> videoItems() const;
    QList<ItemPointer> audioItems() const;
    QList<ItemPointer> starredItems() const;
    /// Items neither ready nor missing their file (failed items included).
    QList<ItemPointer> inProgressItems() const;
    QList<ItemPointer> filteredItems() const;
    /// Whether `item` is listed under `filter`.
    static bool isInFilter(const VideoItem& item, LibraryFilter filter);
    /// How many items `filter` lists; kept up to date as items change.
    int count(LibraryFilter filter) const { return m_counts.count(filter); }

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
    std::optional<QString> rootUnavailablePath() const { return m_rootUnavailablePath; }
    bool isRootUnavailable() const { return m_rootUnavailablePath.has_value(); }
    std::optional<double> migrationProgress() const { return m_relocation.progress(); }
    /// A move of the library folder runs. Its copy is what the library
    /// becomes, so every change that would be lost is refused meanwhile:
    /// adding, deleting, starring, retrying, re-summarising, relinking,
    /// reclaiming audio and switching folders; the windows show the move.
    bool isRelocating() const { return m_relocation.progress().has_value(); }

    // The library folder.

    LibraryStore* store() const { return m_store.get(); }
    std::optional<QUrl> rootURL() const;
    std::optional<QUrl> mediaFolderURL() const;
    bool isDefaultLocation() const;

    // Moving the library folder.

    /// Checks a move to `destination`; throws RelocationError, changes nothing.
    RelocationPlan planRelocation(const QUrl& destination) const;
    /// Copies the library to the plan's folder, verifies it, removes the
    /// originals and switches there. Throws RelocationError, FileError,
    /// LibraryLocation::MigrationError or CancellationError; on any failure the
    /// library stays where it was.
    QCoro::Task<> startRelocation(RelocationPlan plan);
    void cancelRelocation() { m_relocation.cancel(); }
    /// Switches to a folder that already holds a library; not while processing.
    void adoptExistingLibrary(const QUrl& folder);
    /// Switches to a folder holding "library.json"; throws noLibraryAtLocation otherwise.
    void reconnectLibrary(const QUrl& folder);
    void useDefaultLocation();
    /// Bytes of downloaded audio in the folder that can be deleted.
    qint64 reclaimableAudioBytes() const;
    void reclaimDownloadedAudio();

    // Loading and saving.

    /// Restores the items of the open folder's manifest; after a good read,
    /// orphans are pruned on the next turn of the event loop.
    void load();
    /// Writes the manifest from the persisted items: their records are taken
    /// here (built again only for items changed since the last save), the
    /// encoding and the write happen in the background, in order.
    void save();
    /// Waits until every save handed to the background has been written.
    void flushSaves();
    /// The stored form of an item; makes a local file's bookmark when it has none.
    VideoItemRecord record(VideoItem& item);
    static ResolvedLocalFile resolveLocalFile(const std::optional<QByteArray>& bookmark, const QString& lastKnownPath)
    {
        return VideoItemRecordMapping::resolveLocalFile(bookmark, lastKnownPath);
    }
    /// Reads a restored item's transcript and summary, once.
    void loadArtifacts(VideoItem& item);
    bool hasSummary(const VideoItem& item) const;
    bool hasTranscript(const VideoItem& item) const;

    // Adding and managing items.

    bool addLink(const QString& text);
    bool addYouTubeLink(const QString& text);
    bool addPodcastLink(const QString& text);
    void addFile(const QUrl& fileURL);
    /// The title of an added file: its name without the extension, or the
    /// whole name when nothing is left before the extension.
    static QString fileTitle(const QUrl& fileURL);
    void insertAndSelect(const ItemPointer& item);
    /// Starts the item's processing task at `start`; the handle stays on the item.
    void startPipeline(const ItemPointer& item, PipelineStart start);
    void deleteItem(const ItemPointer& item);
    void toggleStar(VideoItem& item);
    void retry(const ItemPointer& item);
    void resummarize(const ItemPointer& item);
    void relink(const ItemPointer& item, const QUrl& fileURL);
    /// Cancels the task of every unfinished item; changes no stage.
    void cancelProcessing();

signals:
    void itemsChanged();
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
    /// An added file's duration and thumbnail have been read, or found absent.
    void addedFileRead(const QUuid& itemID);

private:
    std::shared_ptr<LibraryStore> makeStore(const QUrl& folder);
    void open(const QUrl& folder);
    void switchRoot(const QUrl& folder);
    QList<ItemPointer> itemsWithReclaimableAudio() const;
    void setRootUnavailablePath(std::optional<QString> path);
    void updateIsProcessing();
    void watch(const ItemPointer& item);
    void recount();
    void retally(const VideoItem* item);
    LibraryCounts::Tally tallyOf(const VideoItem& item) const;
    void generateThumbnail(const QUrl& fileURL, const ItemPointer& added);
    void pruneAfterLoading(LibraryStore::FolderListing listed);
    /// What keeps each item's files from pruning and removal now.
    QList<LibraryStore::ItemReference> itemReferences() const;
    void checkStoredThumbnails();
    void buildRecordsFrom(qsizetype first);
    QList<ItemPointer> itemsWhere(const std::function<bool(const VideoItem&)>& keep) const;

    // Declared first so that it goes last: its end writes what still waits.
    SerialWorker m_saveWorker;
    AppSettings& m_settings;
    std::unique_ptr<PipelineRunner> m_runner;
    QList<ItemPointer> m_items;
    LibraryFilter m_filter = LibraryFilter::videos;
    std::optional<QUuid> m_selectedItemID;
    bool m_isAddPopoverPresented = false;
    bool m_isFileImporterPresented = false;
    std::optional<QUuid> m_locateTargetID;
    bool m_isLocateImporterPresented = false;
    std::shared_ptr<LibraryStore> m_store; // a run keeps the store it started with
    std::optional<QString> m_rootUnavailablePath;
    LibraryRelocation m_relocation;
    bool m_isProcessing = false;
    bool m_isCopyingLibrary = false; // saves wait meanwhile, the copy being what counts
    bool m_saveWaitsForCopy = false;
    int m_loadCount = 0; // a prune waiting for a load that was replaced is dropped
    VideoItemRecordCache m_records; // of the current store's items
    LibraryCounts m_counts;
};
