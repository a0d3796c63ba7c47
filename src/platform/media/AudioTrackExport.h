#pragma once

// Writes the sound of a media file (usually a video) to an M4A file that the
// speech engine and the player read like any downloaded audio.
//
// Usage, off the main thread:
//   if (!AudioTrackExport::hasAudioTrack(video)) ...
//   AudioTrackExport::exportToM4a(video, QDir::temp().filePath("skimwell-<id>.m4a"), token);
//
// The destination appears only when the export has succeeded (an existing
// file there is replaced then); until then FFmpeg writes to a temporary file
// beside it, which every failure and cancellation removes.

#include <QString>

#include <stop_token>

class AudioTrackExport
{
public:
    /// Whether the file has at least one audio stream (blocking).
    static bool hasAudioTrack(const QString& path);

    /// Opens the file and finds its audio stream, as an export does first
    /// (blocking). Throws MediaError (Kind::noAudioTrack without an audio
    /// stream, Kind::failed when the file is missing or not media).
    static void openAudioTrack(const QString& path);

    /// Writes the first audio stream of a media file to `destination` as an
    /// M4A (MP4 audio) file: stream copy when the codec is AAC or ALAC,
    /// otherwise transcoding to AAC with FFmpeg's native "aac" encoder
    /// (libswresample for the sample format). Blocking; checks `token`
    /// between packets (CancellationError; the partial file is removed).
    /// Throws MediaError with a user-readable message on failure
    /// (MediaError::Kind::noAudioTrack when there is no audio stream,
    /// MediaError::Kind::failed otherwise); never leaves a partial
    /// destination file behind.
    static void exportToM4a(const QString& source, const QString& destination, std::stop_token token = {});
};
