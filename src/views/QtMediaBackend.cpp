/*
 * Opens a media URL by making a new QtMediaPlayback, which the caller then shares.
 */
#include "views/QtMediaBackend.h"

#include "views/QtMediaPlayback.h"

std::shared_ptr<MediaPlayback> QtMediaBackend::open(const QUrl& fileURL)
{
    return std::make_shared<QtMediaPlayback>(fileURL);
}
