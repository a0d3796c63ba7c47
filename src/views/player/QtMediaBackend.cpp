/*
 * Opens every file as a separate playback with shared ownership.
 */
#include "views/player/QtMediaBackend.h"

#include "views/player/QtMediaPlayback.h"

std::shared_ptr<MediaPlayback> QtMediaBackend::open(const QUrl& fileURL)
{
    return std::make_shared<QtMediaPlayback>(fileURL);
}
