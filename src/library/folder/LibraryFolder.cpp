#include "library/folder/LibraryFolder.h"

#include "library/folder/AudioReclaim.h"
#include "library/folder/LibraryLocation.h"
#include "library/folder/LibraryMigration.h"
#include "library/folder/RestoredItems.h"
#include "library/items/LibraryItems.h"
#include "library/settings/AppSettings.h"
#include "platform/desktop/Logging.h"
#include "platform/files/FileError.h"
#include "platform/files/OpenFolder.h"
#include "platform/tasks/FinishedFuture.h"

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

LibraryFolder::LibraryFolder(AppSettings& settings, LibraryItems& items, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_items(items)
{
    connect(&m_relocation, &LibraryRelocation::progressChanged, this, &LibraryFolder::migrationProgressChanged);
}

LibraryFolder::~LibraryFolder()
{
    flushSaves();
}

void LibraryFolder::openRemembered()
{
    const LibraryLocation::Resolved resolved = LibraryLocation::resolve(m_settings.store());
    if (!resolved.isAvailable()) {
        setRootUnavailablePath(resolved.lastKnownPath);
        return;
    }
    LibraryLocation::clearMarkOfRemembered(QDir::cleanPath(resolved.url.toLocalFile()));
    open(resolved.url);
}

void LibraryFolder::open(const QUrl& folder)
{
    if (!holdFolder(folder))
        return;
    m_store = makeStore(folder);
    m_store->legacyMedia().migrateLegacyDownloads();
    load();
}

// The store asks which items refer to a file before it removes one.
std::shared_ptr<LibraryStore> LibraryFolder::makeStore(const QUrl& folder)
{
    auto store = std::make_shared<LibraryStore>(folder);
    store->pruning().setItemReferences([folder = QPointer(this)]() -> std::optional<QList<FolderPruning::ItemReference>> {
        if (!folder)
            return std::nullopt;
        return folder->itemReferences();
    });
    return store;
}

std::optional<QUrl> LibraryFolder::rootURL() const
{
    return m_store ? std::optional(m_store->paths().rootURL()) : std::nullopt;
}

std::optional<QUrl> LibraryFolder::mediaFolderURL() const
{
    return m_store ? std::optional(m_store->paths().mediaURL()) : std::nullopt;
}

bool LibraryFolder::isDefaultLocation() const
{
    return m_store && LibraryLocation::isDefaultRoot(m_store->paths().rootURL());
}

void LibraryFolder::setRootUnavailablePath(std::optional<QString> path, UnavailableReason reason, QString detail)
{
    if (m_rootUnavailablePath == path && m_unavailableReason == reason && m_unavailableDetail == detail)
        return;
    m_rootUnavailablePath = std::move(path);
    m_unavailableReason = reason;
    m_unavailableDetail = std::move(detail);
    emit rootUnavailablePathChanged();
}

void LibraryFolder::closeUnavailable(const QString& path, UnavailableReason reason, const QString& detail)
{
    m_store.reset();
    m_items.replaceAll({});
    m_records.clear();
    setRootUnavailablePath(path, reason, detail);
}

// A manifest that could not be read says nothing of what the library holds:
// the folder is left as it is, like one that cannot be found, until it is
// read again (the next start, or "Locate…" on the unavailable screen).
void LibraryFolder::closeUnreadable(const QString& readError)
{
    closeUnavailable(QDir::cleanPath(m_store->paths().rootURL().toLocalFile()), UnavailableReason::manifestUnreadable,
                     readError);
}

// One writer per library folder, whatever the instance guard knows: the folder
// is held from its opening until the library leaves it (the folder before goes
// first, for it may be this one). One held elsewhere, or whose lock cannot be
// had, is not opened: the library is unavailable, saying where it is open.
bool LibraryFolder::holdFolder(const QUrl& folder)
{
    const std::optional<QString> refusal = m_hold.take(folder);
    if (!refusal)
        return true;
    qCCritical(lcLibraryLocation, "Not opening %s: %s", qUtf8Printable(folder.toLocalFile()), qUtf8Printable(*refusal));
    closeUnavailable(folder.toLocalFile(), UnavailableReason::openElsewhere, *refusal);
    return false;
}

void LibraryFolder::load()
{
    if (!m_store)
        return;
    ++m_loadCount;
    // The folders are listed beside the reading of the manifest; only what
    // this listing holds is pruned later, so nothing made since is touched.
    // What a killed save left goes from that listing too, before any save.
    QFuture<FolderPruning::FolderListing> listing = QtConcurrent::run([store = m_store.get()] {
        FolderPruning::FolderListing listed = store->pruning().listFolders();
        store->manifest().removeSaveLeftovers(listed.rootEntries);
        return listed;
    });
    auto records = m_store->manifest().readRecords();
    const FolderPruning::FolderListing listed = listing.result();
    if (const std::optional<QString> readError = m_store->manifest().manifestReadError()) {
        closeUnreadable(*readError);
        return;
    }
    records = m_store->manifest().addKeptManifests(std::move(records), listed.rootEntries);
    m_store->itemFiles().findItemFolders(listed.rootEntries);
    RestoredItems restored = RestoredItems::fromRecords(std::move(records), *m_store, listed);
    m_items.replaceAll(std::move(restored.items));

    if (restored.wasRead) {
        // What could not be checked may still be referred to by a record.
        if (restored.checksAreCertain)
            pruneAfterLoading(listed);
        else
            qCInfo(lcLibraryStore, "Not pruning: some of the items' files could not be checked");
        checkStoredThumbnails();
        buildRecordsFrom(0);
    }
    if (restored.needsSave)
        save();
}

void LibraryFolder::checkStoredThumbnails()
{
    m_thumbnailChecks.start(
        m_items.all(), this, [this, load = m_loadCount] { return isCurrentLoad(load); }, [this] { save(); });
}

// Pruning waits for the next turn of the event loop, off the way to the first
// paint of the list. The items of that moment, new ones too, keep their files;
// the search runs on the pool, and whatever it found is looked at once more
// against the items of the moment it is removed.
void LibraryFolder::pruneAfterLoading(FolderPruning::FolderListing listed)
{
    QTimer::singleShot(0, this, [this, load = m_loadCount, listed = std::move(listed)] {
        if (!isCurrentLoad(load) || !m_store)
            return;
        const std::shared_ptr<LibraryStore> store = m_store;
        QFuture<FolderPruning::Orphans> search
            = QtConcurrent::run([store, items = itemReferences(), basis = store->pruning().pruneBasis(), listed] {
                  return store->pruning().findOrphans(items, basis, listed);
              });
        whenFinished(this, std::move(search), [this, load, store](const FolderPruning::Orphans& orphans) {
            // While the folder is being copied nothing in it changes; the
            // next opening prunes.
            if (!isCurrentLoad(load) || store != m_store || !mayEdit())
                return;
            store->pruning().removeOrphans(orphans, orphans.isEmpty() ? QList<FolderPruning::ItemReference>() : itemReferences());
        });
    });
}

QList<FolderPruning::ItemReference> LibraryFolder::itemReferences() const
{
    QList<FolderPruning::ItemReference> references;
    references.reserve(m_items.size());
    for (const auto& item : m_items.all())
        references.append({item->id(), item->source().isRemote() ? item->audioURL() : item->source().fileURL()});
    return references;
}

// The restored items' records are built a few thousand a turn after opening,
// so that the first save finds them ready instead of building them all at once.
void LibraryFolder::buildRecordsFrom(qsizetype first)
{
    constexpr qsizetype itemsPerTurn = 2000;
    QTimer::singleShot(0, this, [this, load = m_loadCount, first] {
        if (!isCurrentLoad(load) || !m_store)
            return;
        const QList<std::shared_ptr<VideoItem>>& items = m_items.all();
        const qsizetype end = std::min(first + itemsPerTurn, items.size());
        for (qsizetype i = first; i < end; ++i) {
            if (items[i]->isPersisted())
                m_records.record(*items[i], m_store.get());
        }
        if (end < items.size())
            buildRecordsFrom(end);
    });
}

void LibraryFolder::save()
{
    if (!m_store)
        return;
    if (m_isCopyingLibrary) {
        m_saveWaitsForCopy = true;
        return;
    }
    QList<VideoItemRecordCache::Shared> records;
    records.reserve(m_items.size());
    for (const auto& item : m_items.all()) {
        if (item->isPersisted())
            records.append(m_records.record(*item, m_store.get()));
    }
    m_store->manifest().saveInBackground(records, m_saveWorker);
}

void LibraryFolder::flushSaves()
{
    m_saveWorker.flush();
}

void LibraryFolder::loadArtifacts(VideoItem& item)
{
    if (!item.needsArtifactLoad() || !m_store)
        return;
    item.setNeedsArtifactLoad(false);
    if (item.segments().isEmpty()) {
        if (const auto segments = m_store->itemFiles().loadTranscript(item.id()))
            item.setSegments(*segments);
    }
    if (item.summaryText().isEmpty()) {
        if (const auto summary = m_store->itemFiles().loadSummary(item.id()))
            item.setSummaryText(*summary);
    }
    // Without its files read it counted as transcribed; an empty transcript says otherwise.
    m_items.retally(&item);
    RestoredItems::restateUnfinishedSummary(item);
}

bool LibraryFolder::hasSummary(const VideoItem& item) const
{
    if (!item.summaryText().isEmpty())
        return true;
    return item.needsArtifactLoad() && m_store && m_store->itemFiles().hasSummary(item.id());
}

// Every item with the item's id goes, with the downloads each one refers to.
void LibraryFolder::deleteItem(const std::shared_ptr<VideoItem>& item)
{
    QList<std::shared_ptr<VideoItem>> going = m_items.itemsWith(item->id());
    if (!going.contains(item))
        going.prepend(item);
    QList<FolderPruning::ItemReference> downloads;
    for (const auto& each : going) {
        downloads.append({each->id(), each->source().isRemote() ? each->audioURL() : std::nullopt});
        m_records.forget(each.get());
    }
    m_store->pruning().deleteArtifacts(item->id(), std::nullopt);
    m_store->pruning().removeAudio(downloads);
    m_items.remove(item->id());
    save();
}

bool LibraryFolder::mayStart() const
{
    return mayEdit() && !m_items.isProcessing();
}

// Without a folder there is nothing to move; otherwise whatever keeps work
// from starting is the wait for it.
void LibraryFolder::refuseMoveUnlessMayStart() const
{
    if (!m_store)
        throw RelocationError(RelocationError::Case::rootUnavailable);
    if (!mayStart())
        throw RelocationError(RelocationError::Case::busy);
}

RelocationPlan LibraryFolder::planRelocation(const QUrl& destination) const
{
    refuseMoveUnlessMayStart();
    const QList<std::shared_ptr<VideoItem>>& items = m_items.all();
    const int persisted = static_cast<int>(
        std::count_if(items.cbegin(), items.cend(), [](const auto& item) { return item->isPersisted(); }));
    return LibraryRelocation::plan(m_store->paths().rootURL(), destination, persisted);
}

QCoro::Task<> LibraryFolder::startRelocation(RelocationPlan plan)
{
    refuseMoveUnlessMayStart();
    // Named, not temporaries of the awaited expression: the frame keeps them.
    flushSaves(); // the copy takes the manifest as last saved
    const QUrl root = m_store->paths().rootURL();
    // What the library saves while the copy runs (a thumbnail found broken)
    // waits: written into the old folder it would change what is being
    // copied. After a move the new folder is read afresh; after a failure
    // the wait ends with the save.
    m_isCopyingLibrary = true;
    m_saveWaitsForCopy = false;
    // The new place is on disk before the first original goes; when it cannot
    // be kept, the old one is remembered again and the originals stay.
    std::function<void()> rememberDestination = [this, root, destination = plan.destination] {
        if (LibraryLocation::rememberRoot(m_settings.store(), destination))
            return;
        LibraryLocation::rememberRoot(m_settings.store(), root);
        throw FileError(QStringLiteral("The library's new location couldn't be saved in the settings. Nothing was "
                                       "moved — your library is untouched."));
    };
    std::function<void()> switchToDestination = [this, destination = plan.destination] {
        m_isCopyingLibrary = false;
        switchRoot(destination);
    };
    QCoro::Task<> move = m_relocation.start(root, std::move(plan), std::move(rememberDestination),
                                            std::move(switchToDestination));
    try {
        co_await std::move(move);
    } catch (...) {
        m_isCopyingLibrary = false;
        if (std::exchange(m_saveWaitsForCopy, false))
            save();
        throw;
    }
}

// The list empties before the next folder's store is asked anything: its
// references are of no item of the folder left.
void LibraryFolder::switchRoot(const QUrl& folder)
{
    flushSaves(); // the next folder may be this one, read afresh
    LibraryLocation::rememberRoot(m_settings.store(), folder);
    if (!holdFolder(folder))
        return;
    m_store = makeStore(folder);
    setRootUnavailablePath(std::nullopt);
    m_items.replaceAll({});
    m_records.clear();
    m_store->legacyMedia().migrateLegacyDownloads();
    load();
}

// What a move cut short left behind is no library, whatever it holds.
void LibraryFolder::adoptExistingLibrary(const QUrl& folder)
{
    if (!mayStart() || LibraryLocation::holdsUnfinishedCopy(folder.toLocalFile()))
        return;
    switchRoot(folder);
}

void LibraryFolder::reconnectLibrary(const QUrl& folder)
{
    if (isRelocating())
        return;
    // Only a manifest that is not there makes a folder no library; one that
    // cannot be checked is read, and what that read finds is shown (the same
    // for its mark: only a mark that is there says that what a move cut short
    // left behind is no library).
    if (OpenFolder(folder.toLocalFile()).entry(ManifestFile::manifestName) == OpenFolder::Entry::none
        || LibraryLocation::moveMark(folder.toLocalFile()) == LibraryLocation::MoveMark::present)
        throw RelocationError(RelocationError::Case::noLibraryAtLocation);
    switchRoot(folder);
}

void LibraryFolder::useDefaultLocation()
{
    if (isRelocating())
        return;
    const QUrl folder = LibraryLocation::defaultRootURL();
    QDir().mkpath(folder.toLocalFile());
    switchRoot(folder);
}

qint64 LibraryFolder::reclaimableAudioBytes() const
{
    return m_store ? AudioReclaim(m_items, *m_store).bytes() : 0;
}

void LibraryFolder::reclaimDownloadedAudio()
{
    if (!mayEdit())
        return;
    AudioReclaim(m_items, *m_store).reclaim();
    save();
}
