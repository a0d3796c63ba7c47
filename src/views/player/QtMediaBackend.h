#pragma once

#include "views/player/MediaBackend.h"

/// Playback through Qt Multimedia: one QMediaPlayer with its own QAudioOutput
/// (the default output device) per loaded file.
/// Qt Multimedia plays through GStreamer (its plugins are in
/// scripts/install-deps); without a sound server it plays into a silent sink.
class QtMediaBackend : public MediaBackend
{
public:
    std::shared_ptr<MediaPlayback> open(const QUrl& fileURL) override;
};
