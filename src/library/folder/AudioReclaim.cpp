#include "library/folder/AudioReclaim.h"

#include "library/folder/LibraryLocation.h"
#include "library/folder/LibraryStore.h"
#include "library/items/LibraryItems.h"

#include <QDir>
#include <QSet>

AudioReclaim::AudioReclaim(const LibraryItems& items, LibraryStore& store)
    : m_items(items)
    , m_store(store)
{
}

// Downloaded audio of persisted items inside the folder. Only media the
// application fetched itself counts: a local file the user keeps inside the
// library folder is theirs, not a download. An item being processed may be
// reading its audio right now, so it keeps it.
QList<std::shared_ptr<VideoItem>> AudioReclaim::itemsWithReclaimableAudio() const
{
    QList<std::shared_ptr<VideoItem>> reclaimable;
    for (const auto& item : m_items.all()) {
        if (item->isPersisted() && item->stage().isTerminal() && item->source().isRemote() && item->audioURL()
            && m_store.paths().isDownloadedAudio(*item->audioURL()))
            reclaimable.append(item);
    }
    return reclaimable;
}

qint64 AudioReclaim::bytes() const
{
    qint64 total = 0;
    for (const QUrl& file : m_store.pruning().reclaimableAudio(referencesOf(itemsWithReclaimableAudio())))
        total += LibraryLocation::fileSize(file);
    return total;
}

// The store keeps a file that an item not reclaimed here still refers to;
// the items sharing it keep it too.
void AudioReclaim::reclaim()
{
    const QList<std::shared_ptr<VideoItem>> items = itemsWithReclaimableAudio();
    QSet<QString> removed;
    for (const QUrl& file : m_store.pruning().reclaimAudio(referencesOf(items)))
        removed.insert(QDir::cleanPath(file.toLocalFile()));
    for (const auto& item : items) {
        if (removed.contains(QDir::cleanPath(item->audioURL()->toLocalFile())))
            item->setAudioURL(std::nullopt);
    }
}

QList<FolderPruning::ItemReference> AudioReclaim::referencesOf(const QList<std::shared_ptr<VideoItem>>& items)
{
    QList<FolderPruning::ItemReference> references;
    references.reserve(items.size());
    for (const auto& item : items)
        references.append({item->id(), item->audioURL()});
    return references;
}
