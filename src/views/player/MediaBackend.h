#pragma once

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

/// One loaded media file as the audio player drives it. Every callback is
/// delivered on the main thread. Implementations: `QtMediaBackend` over Qt
/// Multimedia, and a scripted fake in the tests.
class MediaPlayback
{
public:
    virtual ~MediaPlayback() = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    /// Moves with the framework's own tolerance (used to return to the start).
    virtual void seek(double seconds) = 0;
    /// Moves exactly to `seconds`; `completion`, when given, runs once the seek
    /// has ended, whether it finished or was interrupted.
    virtual void seekExactly(double seconds, std::function<void()> completion = {}) = 0;
    /// Reports the playback position every `intervalSeconds` until removed.
    virtual void setTimeObserver(double intervalSeconds, std::function<void(double)> callback) = 0;
    virtual void removeTimeObserver() = 0;
    /// Reports that playback reached the end of the file, until removed.
    virtual void setEndObserver(std::function<void()> callback) = 0;
    virtual void removeEndObserver() = 0;
    /// Reads the file's duration in seconds; none when it cannot be read. The
    /// value may be zero, infinite or not a number.
    virtual void loadDuration(std::function<void(std::optional<double>)> completion) = 0;
};

/// Makes a playback for a file.
class MediaBackend
{
public:
    virtual ~MediaBackend() = default;
    virtual std::shared_ptr<MediaPlayback> open(const QUrl& fileURL) = 0;
};
