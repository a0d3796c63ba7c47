#pragma once

// Reads what the library shows about a local media file: its duration and,
// for video, one thumbnail frame. Built on FFmpeg.
//
// Usage, in a coroutine on the main thread:
//   if (auto seconds = co_await MediaProbe::durationSeconds(path)) ...
//   if (auto frame = co_await MediaProbe::thumbnail(path)) ...
// or, already off the main thread:
//   auto seconds = MediaProbe::readDurationSeconds(path);
//   auto frame = MediaProbe::readFrame(path, 1.0, QSize(320, 320));
//
// Every answer is "absent" for a file that cannot be read as media; nothing
// throws. The read functions block on file I/O and decoding: never call
// them on the main thread. They are thread-safe. Only regular local files
// are read, and a path is always a file name (never an FFmpeg protocol such
// as "concat:" or "http:"); reading one opens no other kind of resource.

#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class MediaProbe
{
public:
    /// Where the thumbnail is taken, in seconds from the start.
    static constexpr double thumbnailTime = 1.0;
    /// The box the thumbnail is scaled down to fit.
    static constexpr QSize thumbnailBounds{320, 320};

    /// The file's duration in seconds; absent when unknown, not finite or
    /// not greater than 0.
    static std::optional<double> readDurationSeconds(const QString& path);

    /// One frame of the file's video: the first frame at or after `seconds`
    /// from the start, or the last frame before it when the video is
    /// shorter. Displayed as the file asks (rotation, mirroring, pixel
    /// aspect) and scaled down, keeping its aspect ratio, to fit `bounds`
    /// (smaller frames keep their size). Absent for a file without video
    /// (cover art of an audio file does not count) or one that cannot be
    /// decoded.
    static std::optional<QImage> readFrame(const QString& path, double seconds, QSize bounds);

    /// readDurationSeconds on the thread pool, answered on the main thread.
    static QCoro::Task<std::optional<double>> durationSeconds(QString path);
    /// readFrame at thumbnailTime within thumbnailBounds, on the thread pool.
    static QCoro::Task<std::optional<QImage>> thumbnail(QString path);
};
