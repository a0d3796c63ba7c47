/*
 * Maps between live items and their stored records, in both directions. Saving goes through
 * `record`, which may first give a local item a bookmark. Opening takes two steps: `findFiles`
 * asks the disk about all records in parallel, and `restore` then builds each item from its record
 * and those answers without looking for files again. Uncertain answers travel along, so that a
 * file that could not be checked is not treated as gone.
 */
#include "library/folder/VideoItemRecordMapping.h"

#include "library/folder/ItemFileLookup.h"
#include "library/folder/LibraryStore.h"
#include "library/items/RetryPlan.h"
#include "platform/files/FileBookmark.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>

namespace {

// `localFileURL` is where the file was found now, which may differ from the path in the record;
// the other kinds ignore it.
VideoItem::Source sourceOf(const SourceRecord& record, const QUrl& localFileURL)
{
    switch (record.kind) {
    case SourceRecord::Kind::youtube:
        return VideoItem::Source::youtube(record.url, record.videoID);
    case SourceRecord::Kind::podcastEpisode:
        return VideoItem::Source::podcastEpisode(record.url, record.showID, record.episodeID);
    case SourceRecord::Kind::localFile:
        break;
    }
    return VideoItem::Source::localFile(localFileURL);
}

// Takes the item by non-const reference because building the record can change it.
SourceRecord sourceRecordOf(VideoItem& item)
{
    const VideoItem::Source& source = item.source();
    switch (source.kind()) {
    case VideoItem::Source::Kind::youtube:
        return {.kind = SourceRecord::Kind::youtube, .url = source.watchURL(), .videoID = source.videoID()};
    case VideoItem::Source::Kind::podcastEpisode:
        return {.kind = SourceRecord::Kind::podcastEpisode,
                .url = source.pageURL(),
                .showID = source.showID(),
                .episodeID = source.episodeID()};
    case VideoItem::Source::Kind::localFile:
        break;
    }
    const QString path = source.fileURL().toLocalFile();
    // If no bookmark can be made, the field stays empty and the next record tries again; the path
    // is stored either way.
    if (!item.sourceBookmark())
        item.setSourceBookmark(FileBookmark::create(path));
    return {.kind = SourceRecord::Kind::localFile, .bookmark = item.sourceBookmark(), .lastKnownPath = path};
}

ThumbnailRecord thumbnailRecordOf(const VideoItem::Thumbnail& thumbnail)
{
    switch (thumbnail.kind()) {
    case VideoItem::Thumbnail::Kind::remote:
        return {.kind = ThumbnailRecord::Kind::remote, .url = thumbnail.url()};
    case VideoItem::Thumbnail::Kind::generated:
        // No URL is stored, since the item's id and the fixed file name give it back in
        // `thumbnailOf`.
        return {.kind = ThumbnailRecord::Kind::generated};
    case VideoItem::Thumbnail::Kind::none:
        break;
    }
    return {};
}

// A generated thumbnail whose file is absent becomes none, and the item's next record then says
// none too.
VideoItem::Thumbnail thumbnailOf(const VideoItemRecord& record, bool hasThumbnail, const LibraryStore& store)
{
    switch (record.thumbnail.kind) {
    case ThumbnailRecord::Kind::remote:
        return VideoItem::Thumbnail::remote(record.thumbnail.url);
    case ThumbnailRecord::Kind::generated:
        // Decoded where the row is first shown, not here: opening stays quick.
        if (hasThumbnail)
            return VideoItem::Thumbnail::stored(store.itemFiles().itemFileURL(record.id, ItemFiles::thumbnailFileName));
        break;
    case ThumbnailRecord::Kind::none:
        break;
    }
    return VideoItem::Thumbnail::none();
}

} // namespace

VideoItemRecord VideoItemRecordMapping::record(VideoItem& item, const LibraryStore* store)
{
    std::optional<QString> audioPath;
    // A local file's place is already in its source, so it gets no audio path. A remote item
    // without an audio URL writes back the path kept at opening, if there is one; otherwise a save
    // would lose a download that lies behind a link.
    if (item.source().isRemote() && store)
        audioPath = item.audioURL() ? store->paths().relativePath(*item.audioURL()) : store->pruning().audioPathKeptAsStored(item.id());
    // The values follow the order of declaration, with the base fields first. An unstarred item
    // stores no value, which reads back as false.
    return {
        item.storedFields(),
        sourceRecordOf(item),
        thumbnailRecordOf(item.thumbnail()),
        item.isStarred() ? std::optional(true) : std::nullopt,
        audioPath,
    };
}

VideoItemRecordMapping::FoundFiles VideoItemRecordMapping::findFiles(const VideoItemRecord& record,
                                                                      const ItemFileLookup& lookup)
{
    using Presence = ItemFileLookup::Presence;
    FoundFiles files;
    // A check without an answer keeps what the record says; it only makes
    // the answer uncertain, which keeps this start from pruning.
    const auto isThere = [&files](Presence presence) {
        // Once false, the certainty stays false, whatever later checks answer. An unknown
        // transcript, for example, counts as there and the record is kept, but the whole library
        // becomes uncertain.
        files.isCertain = files.isCertain && presence != Presence::unknown;
        return presence != Presence::absent;
    };
    const QByteArray folder = lookup.itemFolder(record.id);
    files.hasTranscript = isThere(lookup.itemFile(folder, ItemFiles::transcriptFileName));
    if (!files.hasTranscript)
        return files; // the record is dropped
    if (record.source.kind == SourceRecord::Kind::localFile)
        files.local = resolveLocalFile(record.source.bookmark, record.source.lastKnownPath);
    // For a missing source file the summary is not looked for, because `restore` ignores that
    // answer then.
    if (!files.local.isMissing)
        files.hasSummary = isThere(lookup.itemFile(folder, ItemFiles::summaryFileName));
    if (record.thumbnail.kind == ThumbnailRecord::Kind::generated)
        files.hasThumbnail = isThere(lookup.itemFile(folder, ItemFiles::thumbnailFileName));
    if (record.source.kind != SourceRecord::Kind::localFile && record.audioPath) {
        const ItemFileLookup::Download download = lookup.downloadedAudio(*record.audioPath);
        // Such a download gets no URL, but its stored path is kept, and the uncertainty holds back
        // pruning.
        if (download.isBehindLink) {
            files.isCertain = false;
            files.audioPathKeptAsStored = record.audioPath;
        } else if (isThere(download.presence)) {
            files.downloadedAudio = download.url;
        }
    }
    return files;
}

VideoItemRecordMapping::FoundLibrary VideoItemRecordMapping::findFiles(const QList<VideoItemRecord>& records,
                                                                       const LibraryStore& store,
                                                                       const FolderPruning::FolderListing& listed)
{
    // Thousands of items mean tens of thousands of file checks, each waiting
    // on the kernel; spread over the pool they take a fraction of the time.
    // Each answer is written in its place, with no collecting in order afterwards.
    const ItemFileLookup lookup(store, listed);
    // The list has its full size before the threads start, so its elements stay in place and each
    // thread writes to its own.
    FoundLibrary found{QList<FoundFiles>(records.size())};
    FoundFiles* const first = found.records.data();
    QtConcurrent::blockingMap(found.records, [&](FoundFiles& files) {
        // The element's distance from the first is its index: the third element gives 2 and so
        // reads `records[2]`.
        files = findFiles(records[&files - first], lookup);
    });
    // Summed up after the parallel part, so the threads share no flag; an empty library counts as
    // certain.
    found.isCertain = std::all_of(found.records.cbegin(), found.records.cend(),
                                  [](const FoundFiles& files) { return files.isCertain; });
    return found;
}

// Expects a record whose transcript was found; `needsSave` is raised here but never lowered, so
// one call can serve for each item in turn.
std::shared_ptr<VideoItem> VideoItemRecordMapping::restore(const VideoItemRecord& record, const FoundFiles& files,
                                                           const LibraryStore& store, bool& needsSave)
{
    const ResolvedLocalFile& local = files.local;
    const bool isLocal = record.source.kind == SourceRecord::Kind::localFile;
    if (isLocal)
        needsSave = needsSave || local.needsSave;

    // A missing source file takes precedence over a missing summary, which is looked at further
    // down.
    const VideoItem::Stage stage = local.isMissing ? VideoItem::Stage::fileMissing() : VideoItem::Stage::ready();
    auto item = std::make_shared<VideoItem>(VideoItem::Restored{
        .fields = record,
        .source = sourceOf(record.source, local.url),
        .stage = stage,
        .thumbnail = thumbnailOf(record, files.hasThumbnail, store),
    });
    item->setStarred(record.isStarred.value_or(false));
    if (isLocal) {
        // Set even when the file is missing, so that later records still carry the bookmark.
        item->setSourceBookmark(local.bookmark);
        if (!local.isMissing)
            item->setAudioURL(local.url);
    } else {
        item->setAudioURL(files.downloadedAudio);
    }
    // Comes last because the message is chosen from the finished item, its source and audio
    // included.
    if (!local.isMissing && !files.hasSummary)
        item->setStage(VideoItem::Stage::failed(ProcessingStep::summarize, RetryPlan::unfinishedSummaryMessage(*item)));
    return item;
}

// The bookmark is tried before the path because it can follow a moved file. If it leads to
// "/b/x.mp4" while the record says "/a/x.mp4", the item uses "/b/x.mp4", and its next record
// stores that path.
VideoItemRecordMapping::ResolvedLocalFile VideoItemRecordMapping::resolveLocalFile(
    const std::optional<QByteArray>& bookmark, const QString& lastKnownPath)
{
    if (bookmark) {
        // A bookmark resolves only to a file that is there.
        if (const auto resolution = FileBookmark::resolve(*bookmark)) {
            const QUrl url = QUrl::fromLocalFile(resolution->path);
            // A stale bookmark still found the file. If no fresh one can be made, the old one is
            // kept and no save is asked for.
            if (resolution->isStale) {
                if (const auto fresh = FileBookmark::create(resolution->path))
                    return {.url = url, .bookmark = fresh, .needsSave = true};
            }
            return {.url = url, .bookmark = bookmark};
        }
    }
    const QUrl url = QUrl::fromLocalFile(lastKnownPath);
    // Reached without a bookmark or with one that did not resolve; a file at the old path is then
    // accepted and given a new bookmark, which has to be saved.
    if (!lastKnownPath.isEmpty() && QFileInfo::exists(lastKnownPath)) {
        if (const auto fresh = FileBookmark::create(lastKnownPath))
            return {.url = url, .bookmark = fresh, .needsSave = true};
        return {.url = url, .bookmark = bookmark};
    }
    // Path and bookmark are both kept, so a later opening can find the file if it comes back.
    return {.url = url, .bookmark = bookmark, .isMissing = true};
}
