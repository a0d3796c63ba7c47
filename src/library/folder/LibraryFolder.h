#pragma once

#include "library/folder/FolderHold.h"
#include "library/folder/LibraryRelocation.h"
#include "library/folder/LibraryStore.h"
#include "library/folder/RelocationError.h"
#include "library/folder/RelocationPlan.h"
#include "library/folder/StoredThumbnailCheck.h"
#include "library/folder/VideoItemRecordCache.h"
#include "platform/tasks/SerialWorker.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class AppSettings;
class LibraryItems;
class VideoItem;

/// The open library folder's life: opening and loading it into the items,
/// pruning what no item refers to, saving the manifest in order in the
/// background (on the worker that writes a run's item files too), switching
/// to another folder, moving it, and reading an item's files. A load is
/// superseded by the next one: work it deferred is dropped.
/// Confined to the main thread.
class LibraryFolder : public QObject
{
    Q_OBJECT
public:
    LibraryFolder(AppSettings& settings, LibraryItems& items, QObject* parent = nullptr);
    /// Writes every save still waiting.
    ~LibraryFolder() override;

    /// Opens the remembered folder, or marks it unavailable when it is gone.
    void openRemembered();

    /// Null while the folder is unavailable. A run keeps the store it started
    /// with, through its RunFolder.
    const std::shared_ptr<LibraryStore>& store() const { return m_store; }
    std::optional<QUrl> rootURL() const;
    std::optional<QUrl> mediaFolderURL() const;
    bool isDefaultLocation() const;
    /// Why the library cannot be opened, while it cannot.
    enum class UnavailableReason {
        folderNotFound,     // the remembered folder is gone
        manifestUnreadable, // its "library.json" is there but could not be read
        openElsewhere,      // another start holds the folder, or its lock cannot be had
    };
    std::optional<QString> rootUnavailablePath() const { return m_rootUnavailablePath; }
    bool isRootUnavailable() const { return m_rootUnavailablePath.has_value(); }
    UnavailableReason unavailableReason() const { return m_unavailableReason; }
    /// What more the reason says: the system's words for why the manifest
    /// could not be read, or the sentence saying where the folder is open.
    QString unavailableDetail() const { return m_unavailableDetail; }
    std::optional<double> migrationProgress() const { return m_relocation.progress(); }
    /// A move of the folder runs; it alone switches folders meanwhile.
    bool isRelocating() const { return m_relocation.progress().has_value(); }

    /// Whether the open folder may be changed now: deleting, starring,
    /// relinking, reclaiming audio, pruning. There must be a folder, and no
    /// move may be copying it, for its copy is what the library becomes.
    bool mayEdit() const { return m_store && !isRelocating(); }
    /// Whether work may start on the folder now: a run (adding, retrying,
    /// re-summarising), a move or adopting another library. It asks more than
    /// `mayEdit()`: one piece of work at a time, so also no item is being
    /// processed. Editing stays open while an item runs; starting does not.
    bool mayStart() const;

    /// Writes the manifest from the persisted items: their records are taken
    /// here (built again only for items changed since the last save), the
    /// encoding and the write happen in the background, in order.
    void save();
    /// Waits until every save handed to the background has been written.
    void flushSaves();

    /// Reads a restored item's transcript and summary, once.
    void loadArtifacts(VideoItem& item);
    bool hasSummary(const VideoItem& item) const;
    /// Takes the item out of the list with its files and saves. Only audio
    /// the application downloaded itself goes; a local file stays.
    void deleteItem(const std::shared_ptr<VideoItem>& item);

    /// Checks a move to `destination`; throws RelocationError, changes nothing.
    RelocationPlan planRelocation(const QUrl& destination) const;
    /// Copies the library to the plan's folder, verifies it, remembers that
    /// folder on disk, removes the originals and switches there. Throws
    /// RelocationError, FileError, LibraryLocation::MigrationError or
    /// CancellationError; on any failure the library stays where it was.
    QCoro::Task<> startRelocation(RelocationPlan plan);
    void cancelRelocation() { m_relocation.cancel(); }
    /// At the end of the process: stops a running move and waits until its
    /// files are settled, leaving a whole library in the remembered folder.
    void abandonRelocation() { m_relocation.abandon(); }
    /// Switches to a folder that already holds a library; only while `mayStart()`.
    void adoptExistingLibrary(const QUrl& folder);
    /// Switches to a folder holding "library.json"; throws noLibraryAtLocation
    /// otherwise. Neither this nor `useDefaultLocation()` needs an open
    /// folder; both wait only while a move runs, which switches by itself.
    void reconnectLibrary(const QUrl& folder);
    void useDefaultLocation();
    /// Bytes of downloaded audio in the folder that can be deleted.
    qint64 reclaimableAudioBytes() const;
    void reclaimDownloadedAudio();

signals:
    void rootUnavailablePathChanged();
    void migrationProgressChanged();

private:
    friend class RunFolder; // hands its writes to m_saveWorker

    /// Throws rootUnavailable without a folder, busy while work may not start.
    void refuseMoveUnlessMayStart() const;
    std::shared_ptr<LibraryStore> makeStore(const QUrl& folder);
    void open(const QUrl& folder);
    void switchRoot(const QUrl& folder);
    /// Restores the items of the open folder's manifest; after a good read,
    /// orphans are pruned on the next turn of the event loop.
    void load();
    bool isCurrentLoad(int load) const { return load == m_loadCount; }
    void checkStoredThumbnails();
    void pruneAfterLoading(FolderPruning::FolderListing listed);
    void buildRecordsFrom(qsizetype first);
    /// What keeps each item's files from pruning and removal now.
    QList<FolderPruning::ItemReference> itemReferences() const;
    void setRootUnavailablePath(std::optional<QString> path,
                                UnavailableReason reason = UnavailableReason::folderNotFound, QString detail = {});
    /// Leaves the folder at `path` unopened: no store, no items, and the
    /// unavailable screen says why.
    void closeUnavailable(const QString& path, UnavailableReason reason, const QString& detail);
    void closeUnreadable(const QString& readError);
    /// Releases the folder held so far and takes `folder`; false when it is
    /// not to be opened, the library then being unavailable.
    bool holdFolder(const QUrl& folder);

    // Held until everything below, the last saves too, is done with the folder.
    FolderHold m_hold;
    // Every write of the folder, the manifest's saves and a run's item files
    // (RunFolder), in the order handed over. Declared first so that it goes
    // last: its end writes what still waits.
    SerialWorker m_saveWorker;
    AppSettings& m_settings;
    LibraryItems& m_items;
    std::shared_ptr<LibraryStore> m_store;
    std::optional<QString> m_rootUnavailablePath;
    UnavailableReason m_unavailableReason = UnavailableReason::folderNotFound;
    QString m_unavailableDetail;
    LibraryRelocation m_relocation;
    bool m_isCopyingLibrary = false; // saves wait meanwhile, the copy being what counts
    bool m_saveWaitsForCopy = false;
    int m_loadCount = 0; // work deferred by a load that was replaced is dropped
    VideoItemRecordCache m_records; // of the current store's items
    StoredThumbnailCheck m_thumbnailChecks;
};
