#pragma once

#include <QList>
#include <QThreadPool>

#include <functional>
#include <memory>

class QObject;
class VideoItem;

/// Finds the restored items whose stored thumbnail file holds no image. The
/// files are decoded on one thread of idle priority: the check is never
/// urgent, and it must not take a core from the first paint's title measuring
/// or the rows' images.
class StoredThumbnailCheck
{
public:
    StoredThumbnailCheck();

    /// Checks the stored thumbnails of `items`; back on `context`'s thread,
    /// unless `isCurrent` says those items are gone, a thumbnail still as it
    /// was whose file holds no image becomes none, and `changed` is called
    /// when any did. One that could not be read stays as stored.
    void start(const QList<std::shared_ptr<VideoItem>>& items, QObject* context, std::function<bool()> isCurrent,
               std::function<void()> changed);

private:
    QThreadPool m_pool;
};
