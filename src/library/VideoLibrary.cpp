#include "library/VideoLibrary.h"

#include "library/AppSettings.h"
#include "library/LibraryLocation.h"
#include "library/PodcastLink.h"
#include "library/RetryPlan.h"
#include "library/Telemetry.h"
#include "library/YouTubeLink.h"
#include "platform/FileBookmark.h"
#include "platform/Logging.h"
#include "platform/MediaProbe.h"
#include "platform/TaskHandle.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

// The message of an item whose summary did not finish was chosen before its
// transcript was read; an empty one changes what Retry will do.
void restateUnfinishedSummary(VideoItem& item)
{
    const VideoItem::Stage& stage = item.stage();
    if (!stage.isFailed() || stage.failedStep() != ProcessingStep::summarize || !item.segments().isEmpty())
        return;
    item.setStage(VideoItem::Stage::failed(ProcessingStep::summarize, RetryPlan::unfinishedSummaryMessage(item)));
}

} // namespace

VideoLibrary::VideoLibrary(AppSettings& settings, std::unique_ptr<PipelineRunner> runner, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_runner(std::move(runner))
{
    // First, so that every view that follows the list reads its new counts.
    connect(this, &VideoLibrary::itemsChanged, this, &VideoLibrary::recount);
    connect(this, &VideoLibrary::itemsChanged, this, &VideoLibrary::updateIsProcessing);
    connect(&m_relocation, &LibraryRelocation::progressChanged, this, &VideoLibrary::migrationProgressChanged);
    const LibraryLocation::Resolved resolved = LibraryLocation::resolve(m_settings.store());
    if (!resolved.isAvailable()) {
        m_rootUnavailablePath = resolved.lastKnownPath;
        return;
    }
    open(resolved.url);
}

VideoLibrary::~VideoLibrary()
{
    flushSaves();
}

void VideoLibrary::open(const QUrl& folder)
{
    m_store = makeStore(folder);
    m_store->migrateLegacyDownloads();
    load();
}

// The store asks the library which items refer to a file before it removes one.
std::shared_ptr<LibraryStore> VideoLibrary::makeStore(const QUrl& folder)
{
    auto store = std::make_shared<LibraryStore>(folder);
    store->setItemReferences(
        [library = QPointer(this)]() -> std::optional<QList<LibraryStore::ItemReference>> {
            if (!library)
                return std::nullopt;
            return library->itemReferences();
        });
    return store;
}

// MARK: - Lists

VideoLibrary::ItemPointer VideoLibrary::item(const QUuid& id) const
{
    for (const ItemPointer& item : m_items) {
        if (item->id() == id)
            return item;
    }
    return nullptr;
}

VideoLibrary::ItemPointer VideoLibrary::selectedItem() const
{
    return m_selectedItemID ? item(*m_selectedItemID) : nullptr;
}

VideoLibrary::ItemPointer VideoLibrary::currentProcessingItem() const
{
    for (const ItemPointer& item : m_items) {
        if (!item->stage().isTerminal())
            return item;
    }
    return nullptr;
}

QList<VideoLibrary::ItemPointer> VideoLibrary::itemsWhere(const std::function<bool(const VideoItem&)>& keep) const
{
    QList<ItemPointer> result;
    for (const ItemPointer& item : m_items) {
        if (keep(*item))
            result.append(item);
    }
    return result;
}

QList<VideoLibrary::ItemPointer> VideoLibrary::videoItems() const
{
    return itemsWhere([](const VideoItem& item) { return isInFilter(item, LibraryFilter::videos); });
}

QList<VideoLibrary::ItemPointer> VideoLibrary::audioItems() const
{
    return itemsWhere([](const VideoItem& item) { return isInFilter(item, LibraryFilter::audio); });
}

QList<VideoLibrary::ItemPointer> VideoLibrary::starredItems() const
{
    return itemsWhere([](const VideoItem& item) { return isInFilter(item, LibraryFilter::starred); });
}

QList<VideoLibrary::ItemPointer> VideoLibrary::inProgressItems() const
{
    return itemsWhere([](const VideoItem& item) { return isInFilter(item, LibraryFilter::inProgress); });
}

QList<VideoLibrary::ItemPointer> VideoLibrary::filteredItems() const
{
    return itemsWhere([filter = m_filter](const VideoItem& item) { return isInFilter(item, filter); });
}

bool VideoLibrary::isInFilter(const VideoItem& item, LibraryFilter filter)
{
    switch (filter) {
    case LibraryFilter::videos:
        return item.mediaKind() == MediaKind::video;
    case LibraryFilter::audio:
        return item.mediaKind() == MediaKind::audio;
    case LibraryFilter::starred:
        return item.isStarred();
    case LibraryFilter::inProgress: {
        const auto kind = item.stage().kind();
        return kind != VideoItem::Stage::Kind::ready && kind != VideoItem::Stage::Kind::fileMissing;
    }
    }
    return false;
}

// MARK: - Observed state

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

void VideoLibrary::setRootUnavailablePath(std::optional<QString> path)
{
    if (m_rootUnavailablePath == path)
        return;
    m_rootUnavailablePath = std::move(path);
    emit rootUnavailablePathChanged();
}

std::optional<QUrl> VideoLibrary::rootURL() const
{
    return m_store ? std::optional(m_store->rootURL()) : std::nullopt;
}

std::optional<QUrl> VideoLibrary::mediaFolderURL() const
{
    return m_store ? std::optional(m_store->mediaURL()) : std::nullopt;
}

bool VideoLibrary::isDefaultLocation() const
{
    return m_store
        && QDir::cleanPath(m_store->rootURL().toLocalFile())
        == QDir::cleanPath(LibraryStore::defaultRootURL().toLocalFile());
}

// MARK: - Loading and saving

void VideoLibrary::load()
{
    if (!m_store)
        return;
    ++m_loadCount;
    // The folders are listed beside the reading of the manifest; only what
    // this listing holds is pruned later, so nothing made since is touched.
    // What a killed save left goes from that listing too, before any save.
    QFuture<LibraryStore::FolderListing> listing = QtConcurrent::run([store = m_store.get()] {
        LibraryStore::FolderListing listed = store->listFolders();
        store->removeSaveLeftovers(listed.rootEntries);
        return listed;
    });
    auto records = m_store->readRecords();
    const bool wasRead = records.has_value();
    const LibraryStore::FolderListing listed = listing.result();
    m_store->findItemFolders(listed.rootEntries);
    bool needsSave = false;
    bool checksAreCertain = true;
    if (wasRead) {
        VideoItemRecordMapping::FoundLibrary found = VideoItemRecordMapping::findFiles(*records, *m_store, listed);
        checksAreCertain = found.isCertain;
        m_items.reserve(m_items.size() + records->size());
        for (qsizetype i = 0; i < records->size(); ++i) {
            if (!found.records[i].hasTranscript) {
                needsSave = true;
                continue;
            }
            const ItemPointer item =
                VideoItemRecordMapping::restore((*records)[i], found.records[i], *m_store, needsSave);
            watch(item);
            m_items.append(item);
        }
        // Freeing thousands of records is no work for the main thread; what the
        // items share with them is counted atomically.
        QThreadPool::globalInstance()->start([spent = std::move(*records), found = std::move(found)] {});
    }
    emit itemsChanged();

    if (wasRead) {
        // What could not be checked may still be referred to by a record.
        if (checksAreCertain)
            pruneAfterLoading(listed);
        else
            qCInfo(lcLibraryStore, "Not pruning: some of the items' files could not be checked");
        checkStoredThumbnails();
        buildRecordsFrom(0);
    }
    if (needsSave)
        save();
}

// A stored thumbnail whose file holds no image becomes none, and is saved so;
// one that could not be read stays as stored.
// The files are decoded on one pool thread after opening, off the way to the
// first paint; the rows decode the images meanwhile as they are shown.
void VideoLibrary::checkStoredThumbnails()
{
    QList<std::pair<std::weak_ptr<VideoItem>, VideoItem::Thumbnail>> stored;
    for (const ItemPointer& item : m_items) {
        if (item->thumbnail().kind() == VideoItem::Thumbnail::Kind::generated && item->thumbnail().image().isNull())
            stored.append({item, item->thumbnail()});
    }
    if (stored.isEmpty())
        return;
    QList<QUrl> files;
    for (const auto& [item, thumbnail] : stored)
        files.append(thumbnail.fileURL());
    QtConcurrent::run([files] {
        QList<bool> noImages;
        for (const QUrl& file : files)
            noImages.append(LibraryStore::isThumbnailImage(file) == false);
        return noImages;
    }).then(this, [this, load = m_loadCount, stored](const QList<bool>& noImages) {
        if (load != m_loadCount)
            return;
        bool changed = false;
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const ItemPointer item = stored[i].first.lock();
            if (!noImages[i] || !item || !(item->thumbnail() == stored[i].second))
                continue;
            item->setThumbnail(VideoItem::Thumbnail::none());
            changed = true;
        }
        if (changed)
            save();
    });
}

// Pruning waits for the next turn of the event loop, off the way to the first
// paint of the list. The items of that moment, new ones too, keep their files;
// the search runs on the pool, and whatever it found is looked at once more
// against the items of the moment it is removed.
void VideoLibrary::pruneAfterLoading(LibraryStore::FolderListing listed)
{
    QTimer::singleShot(0, this, [this, load = m_loadCount, listed = std::move(listed)] {
        if (load != m_loadCount || !m_store)
            return;
        const std::shared_ptr<LibraryStore> store = m_store;
        QtConcurrent::run([store, items = itemReferences(), basis = store->pruneBasis(), listed] {
            return store->findOrphans(items, basis, listed);
        }).then(this, [this, load, store](const LibraryStore::Orphans& orphans) {
            // While the folder is being copied nothing in it changes; the
            // next opening prunes.
            if (load != m_loadCount || store != m_store || isRelocating())
                return;
            store->removeOrphans(orphans, orphans.isEmpty() ? QList<LibraryStore::ItemReference>() : itemReferences());
        });
    });
}

QList<LibraryStore::ItemReference> VideoLibrary::itemReferences() const
{
    QList<LibraryStore::ItemReference> references;
    references.reserve(m_items.size());
    for (const ItemPointer& item : m_items)
        references.append({item->id(), item->source().isRemote() ? item->audioURL() : item->source().fileURL()});
    return references;
}

// The restored items' records are built a few thousand a turn after opening,
// so that the first save finds them ready instead of building them all at once.
void VideoLibrary::buildRecordsFrom(qsizetype first)
{
    constexpr qsizetype itemsPerTurn = 2000;
    QTimer::singleShot(0, this, [this, load = m_loadCount, first] {
        if (load != m_loadCount || !m_store)
            return;
        const qsizetype end = std::min(first + itemsPerTurn, m_items.size());
        for (qsizetype i = first; i < end; ++i) {
            if (m_items[i]->isPersisted())
                m_records.record(*m_items[i], m_store.get());
        }
        if (end < m_items.size())
            buildRecordsFrom(end);
    });
}

void VideoLibrary::save()
{
    if (!m_store)
        return;
    if (m_isCopyingLibrary) {
        m_saveWaitsForCopy = true;
        return;
    }
    QList<VideoItemRecordCache::Shared> records;
    records.reserve(m_items.size());
    for (const ItemPointer& item : m_items) {
        if (item->isPersisted())
            records.append(m_records.record(*item, m_store.get()));
    }
    m_store->saveInBackground(records, m_saveWorker);
}

void VideoLibrary::flushSaves()
{
    m_saveWorker.flush();
}

VideoItemRecord VideoLibrary::record(VideoItem& item)
{
    return VideoItemRecordMapping::record(item, m_store.get());
}

void VideoLibrary::loadArtifacts(VideoItem& item)
{
    if (!item.needsArtifactLoad() || !m_store)
        return;
    item.setNeedsArtifactLoad(false);
    if (item.segments().isEmpty()) {
        if (const auto segments = m_store->loadTranscript(item.id()))
            item.setSegments(*segments);
    }
    if (item.summaryText().isEmpty()) {
        if (const auto summary = m_store->loadSummary(item.id()))
            item.setSummaryText(*summary);
    }
    // Without its files read it counted as transcribed; an empty transcript says otherwise.
    retally(&item);
    restateUnfinishedSummary(item);
}

bool VideoLibrary::hasSummary(const VideoItem& item) const
{
    if (!item.summaryText().isEmpty())
        return true;
    return item.needsArtifactLoad() && m_store && m_store->hasSummary(item.id());
}

bool VideoLibrary::hasTranscript(const VideoItem& item) const
{
    return !item.segments().isEmpty() || item.needsArtifactLoad();
}

// MARK: - Adding

bool VideoLibrary::addLink(const QString& text)
{
    return addYouTubeLink(text) || addPodcastLink(text);
}

bool VideoLibrary::addYouTubeLink(const QString& text)
{
    if (isProcessing() || isRootUnavailable() || isRelocating())
        return false;
    const auto link = YouTubeLink::parse(text);
    if (!link)
        return false;
    auto item = std::make_shared<VideoItem>(VideoItem::Source::youtube(link->watchURL, link->videoID),
                                            link->watchURL.toString(QUrl::FullyEncoded));
    insertAndSelect(item);
    Telemetry::capture(Telemetry::Event::youTubeAdded);
    startPipeline(item, PipelineStart::download);
    return true;
}

bool VideoLibrary::addPodcastLink(const QString& text)
{
    if (isProcessing() || isRootUnavailable() || isRelocating())
        return false;
    const auto link = PodcastLink::parse(text);
    if (!link)
        return false;
    auto item = std::make_shared<VideoItem>(
        VideoItem::Source::podcastEpisode(link->pageURL, link->showID, link->episodeID),
        link->pageURL.toString(QUrl::FullyEncoded));
    insertAndSelect(item);
    Telemetry::capture(Telemetry::Event::podcastAdded);
    startPipeline(item, PipelineStart::download);
    return true;
}

QString VideoLibrary::fileTitle(const QUrl& fileURL)
{
    const QFileInfo file(fileURL.toLocalFile());
    // A name such as ".hidden" is all extension: it is its own title.
    const QString title = file.completeBaseName();
    return title.isEmpty() ? file.fileName() : title;
}

void VideoLibrary::addFile(const QUrl& fileURL)
{
    if (isProcessing() || isRootUnavailable() || isRelocating())
        return;
    auto item = std::make_shared<VideoItem>(VideoItem::Source::localFile(fileURL), fileTitle(fileURL));
    insertAndSelect(item);
    Telemetry::capture(item->mediaKind() == MediaKind::audio ? Telemetry::Event::audioFileAdded
                                                             : Telemetry::Event::videoFileAdded);
    generateThumbnail(fileURL, item);
    startPipeline(item, PipelineStart::transcribe);
}

void VideoLibrary::insertAndSelect(const ItemPointer& item)
{
    watch(item);
    m_items.prepend(item);
    emit itemsChanged();
    if (m_filter != LibraryFilter::inProgress)
        setFilter(item->mediaKind() == MediaKind::audio ? LibraryFilter::audio : LibraryFilter::videos);
    setSelectedItemID(item->id());
}

void VideoLibrary::watch(const ItemPointer& item)
{
    VideoItem* raw = item.get();
    // Two connections an item: opening 10,000 items pays for each one. Taking
    // the tally again is a few comparisons, so every change may ask for it.
    connect(raw, &VideoItem::changed, this, [this, raw] { retally(raw); });
    connect(raw, &VideoItem::stageChanged, this, &VideoLibrary::updateIsProcessing);
}

LibraryCounts::Tally VideoLibrary::tallyOf(const VideoItem& item) const
{
    LibraryCounts::Tally tally;
    for (LibraryFilter filter : {LibraryFilter::videos, LibraryFilter::audio, LibraryFilter::starred, LibraryFilter::inProgress}) {
        if (isInFilter(item, filter))
            tally.filters |= LibraryCounts::bit(filter);
    }
    if (hasTranscript(item) && item.durationSeconds())
        tally.transcribedSeconds = *item.durationSeconds();
    return tally;
}

void VideoLibrary::recount()
{
    m_counts.clear();
    for (const ItemPointer& item : m_items)
        m_counts.add(item.get(), tallyOf(*item));
    emit countsChanged();
}

// Only a change of the stage, the star, the source (its media kind), the
// duration or of having a transcript moves a tally; a progress step or a
// segment batch after the first leaves it, and nothing is announced.
void VideoLibrary::retally(const VideoItem* item)
{
    if (m_counts.update(item, tallyOf(*item)))
        emit countsChanged();
}

void VideoLibrary::updateIsProcessing()
{
    const bool processing = isProcessing();
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    emit isProcessingChanged();
}

void VideoLibrary::generateThumbnail(const QUrl& fileURL, const ItemPointer& added)
{
    const auto probe = TaskHandle::start([fileURL, item = std::weak_ptr(added)](std::stop_token) -> QCoro::Task<> {
        const QString path = fileURL.toLocalFile();
        const auto seconds = co_await MediaProbe::durationSeconds(path);
        if (const auto strong = item.lock(); strong && seconds)
            strong->setDurationSeconds(*seconds);
        if (VideoItem::isAudioFileName(path))
            co_return; // audio files get no thumbnail
        const auto frame = co_await MediaProbe::thumbnail(path);
        if (const auto strong = item.lock(); strong && frame)
            strong->setThumbnail(VideoItem::Thumbnail::generated(*frame));
    });
    const QUuid itemID = added->id();
    connect(probe.get(), &TaskHandle::finished, this, [this, itemID] { emit addedFileRead(itemID); });
}

// The runner gets the folder and the manifest's save, never the library: a
// run writes the item's files and asks for the save when its fields settle.
void VideoLibrary::startPipeline(const ItemPointer& item, PipelineStart start)
{
    QPointer<VideoLibrary> library(this);
    std::weak_ptr<VideoItem> weakItem = item;
    item->setPipelineTask(TaskHandle::start([library, weakItem, start](std::stop_token token) -> QCoro::Task<> {
        const ItemPointer strong = weakItem.lock();
        if (!library || !strong || !library->m_store)
            co_return;
        const std::shared_ptr<LibraryStore> store = library->m_store;
        PipelineRunner::SaveManifest save = [library] {
            if (library)
                library->save();
        };
        co_await library->m_runner->run(*store, std::move(save), strong, start, token);
    }));
}

// MARK: - Managing

void VideoLibrary::deleteItem(const ItemPointer& item)
{
    if (!m_store || !item || isRelocating())
        return;
    if (const auto task = item->pipelineTask())
        task->cancel();
    // Only audio that the application downloaded itself is removed; a local
    // file stays, even when the user keeps it inside the library folder.
    m_store->deleteArtifacts(item->id(), item->source().isRemote() ? item->audioURL() : std::nullopt);
    const QUuid id = item->id();
    m_items.removeIf([&](const ItemPointer& candidate) {
        if (candidate->id() != id)
            return false;
        m_records.forget(candidate.get());
        return true;
    });
    emit itemsChanged();
    if (m_selectedItemID == id)
        setSelectedItemID(std::nullopt);
    save();
}

void VideoLibrary::toggleStar(VideoItem& item)
{
    if (isRelocating())
        return;
    item.setStarred(!item.isStarred());
    save();
}

void VideoLibrary::retry(const ItemPointer& item)
{
    if (isProcessing() || isRelocating() || !item->stage().isFailed())
        return;
    loadArtifacts(*item);
    if (const std::optional<PipelineStart> start = RetryPlan::start(*item))
        startPipeline(item, *start);
    else
        item->setStage(VideoItem::Stage::failed(ProcessingStep::transcribe, RetryPlan::fileGoneMessage()));
}

void VideoLibrary::resummarize(const ItemPointer& item)
{
    if (isProcessing() || isRelocating() || item->stage().kind() != VideoItem::Stage::Kind::ready)
        return;
    loadArtifacts(*item);
    if (!item->segments().isEmpty())
        startPipeline(item, PipelineStart::summarize);
}

void VideoLibrary::relink(const ItemPointer& item, const QUrl& fileURL)
{
    if (!m_store || isRelocating() || item->source().kind() != VideoItem::Source::Kind::localFile
        || item->stage().kind() != VideoItem::Stage::Kind::fileMissing)
        return;
    item->setSource(VideoItem::Source::localFile(fileURL));
    item->setSourceBookmark(FileBookmark::create(fileURL.toLocalFile()));
    item->setAudioURL(fileURL);
    item->setStage(m_store->hasSummary(item->id())
                       ? VideoItem::Stage::ready()
                       : VideoItem::Stage::failed(ProcessingStep::summarize, RetryPlan::unfinishedSummaryMessage(*item)));
    save();
}

void VideoLibrary::cancelProcessing()
{
    for (const ItemPointer& item : m_items) {
        if (item->stage().isTerminal())
            continue;
        if (const auto task = item->pipelineTask())
            task->cancel();
    }
}

// MARK: - Moving the library folder

RelocationPlan VideoLibrary::planRelocation(const QUrl& destination) const
{
    if (!m_store)
        throw RelocationError(RelocationError::Case::rootUnavailable);
    if (isProcessing() || isRelocating())
        throw RelocationError(RelocationError::Case::busy);
    const int persisted = static_cast<int>(
        std::count_if(m_items.cbegin(), m_items.cend(), [](const ItemPointer& item) { return item->isPersisted(); }));
    return LibraryRelocation::plan(m_store->rootURL(), destination, persisted);
}

QCoro::Task<> VideoLibrary::startRelocation(RelocationPlan plan)
{
    if (!m_store)
        throw RelocationError(RelocationError::Case::rootUnavailable);
    if (isProcessing() || isRelocating())
        throw RelocationError(RelocationError::Case::busy);
    // Named, not temporaries of the awaited expression: the frame keeps them.
    flushSaves(); // the copy takes the manifest as last saved
    const QUrl root = m_store->rootURL();
    // What the library saves while the copy runs (a thumbnail found broken)
    // waits: written into the old folder it would change what is being
    // copied. After a move the new folder is read afresh; after a failure
    // the wait ends with the save.
    m_isCopyingLibrary = true;
    m_saveWaitsForCopy = false;
    std::function<void()> switchToDestination = [this, destination = plan.destination] {
        m_isCopyingLibrary = false;
        switchRoot(destination);
    };
    QCoro::Task<> move = m_relocation.start(root, std::move(plan), std::move(switchToDestination));
    try {
        co_await std::move(move);
    } catch (...) {
        m_isCopyingLibrary = false;
        if (std::exchange(m_saveWaitsForCopy, false))
            save();
        throw;
    }
}

void VideoLibrary::switchRoot(const QUrl& folder)
{
    flushSaves(); // the next folder may be this one, read afresh
    LibraryLocation::rememberRoot(m_settings.store(), folder);
    m_store = makeStore(folder);
    setRootUnavailablePath(std::nullopt);
    m_items.clear();
    m_records.clear();
    emit itemsChanged();
    setSelectedItemID(std::nullopt);
    m_store->migrateLegacyDownloads();
    load();
}

void VideoLibrary::adoptExistingLibrary(const QUrl& folder)
{
    if (isProcessing() || isRelocating())
        return;
    switchRoot(folder);
}

void VideoLibrary::reconnectLibrary(const QUrl& folder)
{
    if (!QFileInfo::exists(folder.toLocalFile() + QStringLiteral("/library.json")))
        throw RelocationError(RelocationError::Case::noLibraryAtLocation);
    switchRoot(folder);
}

void VideoLibrary::useDefaultLocation()
{
    if (isRelocating())
        return;
    const QUrl folder = LibraryStore::defaultRootURL();
    QDir().mkpath(folder.toLocalFile());
    switchRoot(folder);
}

// Downloaded audio of persisted items inside the folder. Only media the
// application fetched itself counts: a local file the user keeps inside the
// library folder is theirs, not a download. An item being processed may be
// reading its audio right now, so it keeps it.
QList<VideoLibrary::ItemPointer> VideoLibrary::itemsWithReclaimableAudio() const
{
    return itemsWhere([this](const VideoItem& item) {
        return item.isPersisted() && item.stage().isTerminal() && item.source().isRemote() && item.audioURL()
            && m_store->isDownloadedAudio(*item.audioURL());
    });
}

qint64 VideoLibrary::reclaimableAudioBytes() const
{
    if (!m_store)
        return 0;
    QSet<QUrl> files; // a download two items share counts once
    for (const ItemPointer& item : itemsWithReclaimableAudio())
        files.insert(*item->audioURL());
    for (const QUrl& file : m_store->legacyMediaFiles())
        files.insert(file);
    qint64 total = 0;
    for (const QUrl& file : files)
        total += LibraryLocation::fileSize(file);
    return total;
}

// The store keeps a file that an item not reclaimed here still refers to.
void VideoLibrary::reclaimDownloadedAudio()
{
    if (!m_store || isRelocating())
        return;
    const QList<ItemPointer> items = itemsWithReclaimableAudio();
    QList<LibraryStore::ItemReference> reclaimed;
    for (const ItemPointer& item : items)
        reclaimed.append({item->id(), item->audioURL()});
    m_store->removeAudio(reclaimed);
    for (const ItemPointer& item : items)
        item->setAudioURL(std::nullopt);
    m_store->removeLegacyMediaFiles();
    save();
}
