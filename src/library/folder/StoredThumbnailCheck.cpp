/*
 * Looks for stored thumbnails whose files hold no image and resets them on their items. `start`
 * copies what it needs from the items, a background job looks at the files, and the answers come
 * back to the context's thread, where the items are changed. The file list, the answers and the
 * remembered items are matched by position.
 */
#include "library/folder/StoredThumbnailCheck.h"

#include "library/folder/ItemFiles.h"
#include "library/items/VideoItem.h"
#include "platform/tasks/FinishedFuture.h"

#include <QtConcurrent/QtConcurrentRun>

#include <utility>

StoredThumbnailCheck::StoredThumbnailCheck()
{
    // One thread also means that checks started twice run one after the other.
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::IdlePriority);
}

// After opening, off the way to the first paint; the rows decode the images
// meanwhile as they are shown.
void StoredThumbnailCheck::start(const QList<std::shared_ptr<VideoItem>>& items, QObject* context,
                                 std::function<bool()> isCurrent, std::function<void()> changed)
{
    // The weak pointers let an item be freed while its file waits; the thumbnail is kept to notice
    // a change made meanwhile.
    QList<std::pair<std::weak_ptr<VideoItem>, VideoItem::Thumbnail>> stored;
    for (const auto& item : items) {
        // A thumbnail whose image is already loaded needs no check.
        if (item->thumbnail().kind() == VideoItem::Thumbnail::Kind::generated && item->thumbnail().image().isNull())
            stored.append({item, item->thumbnail()});
    }
    if (stored.isEmpty())
        return;
    QList<QUrl> files;
    for (const auto& [item, thumbnail] : stored)
        files.append(thumbnail.fileURL());
    // The job gets a copy of the URLs alone, so no item is touched off its own thread.
    QFuture<QList<bool>> checks = QtConcurrent::run(&m_pool, [files] {
        QList<bool> noImages;
        // Comparing with false leaves out a file that could not be read, so its thumbnail stays.
        for (const QUrl& file : files)
            noImages.append(ItemFiles::isThumbnailImage(file) == false);
        return noImages;
    });
    whenFinished(context, std::move(checks),
                 [isCurrent = std::move(isCurrent), changed = std::move(changed), stored](const QList<bool>& noImages) {
                     if (!isCurrent())
                         return;
                     bool anyChanged = false;
                     for (qsizetype i = 0; i < stored.size(); ++i) {
                         const auto item = stored[i].first.lock();
                         // With three answers false, true, true and the third item's thumbnail
                         // replaced meanwhile, the second item alone is reset.
                         if (!noImages[i] || !item || !(item->thumbnail() == stored[i].second))
                             continue;
                         item->setThumbnail(VideoItem::Thumbnail::none());
                         anyChanged = true;
                     }
                     // Called once after the loop, however many items were reset.
                     if (anyChanged)
                         changed();
                 });
}
