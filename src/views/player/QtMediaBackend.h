#pragma once

#include "views/player/MediaBackend.h"

/// Playback through Qt Multimedia: one QMediaPlayer with its own QAudioOutput
/// (the default output device) per loaded file.
class QtMediaBackend : public MediaBackend
{
public:
    std::shared_ptr<MediaPlayback> open(const QUrl& fileURL) override;
};
