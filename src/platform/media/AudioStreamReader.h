#pragma once

// The first audio stream of a local media file, read packet by packet.
// Shared by AudioDecoder and AudioTrackExport.
//
// Usage (off the main thread), either decoded:
//   AudioStreamReader reader(path);            // throws MediaError
//   reader.decodeFrames(token, [&](const AVFrame& frame) { ... });
// or as the stored packets:
//   while (reader.readPacket(packet.get())) { ...; av_packet_unref(packet.get()); }
//
// Opening follows ffmpeg::openLocalInput: regular local files only, never a
// protocol. The other streams are discarded by the demuxer.

#include "platform/media/FfmpegHandles.h"

#include <QString>

#include <functional>
#include <stop_token>

class AudioStreamReader
{
public:
    /// Throws MediaError: Kind::noAudioTrack for media without an audio
    /// stream, Kind::failed when the file is missing or not media.
    explicit AudioStreamReader(const QString& path);

    /// Whether `path` is media with at least one audio stream; never throws.
    static bool hasAudioStream(const QString& path);

    AVFormatContext* format() const { return m_format.get(); }
    AVStream* stream() const { return m_stream; }

    /// Decodes the stream to its end, handing every frame to `onFrame`, and
    /// answers whether any packet was damaged (skipped). Samples past the
    /// stream's stated end (the padding of a codec's last frame, which an
    /// MP4 edit list leaves out) are dropped. Checks `token`
    /// before each packet (CancellationError). Throws MediaError
    /// (Kind::failed) when this FFmpeg cannot decode the stream's codec.
    bool decodeFrames(const std::stop_token& token, const std::function<void(const AVFrame&)>& onFrame);

    /// Reads the stream's next packet into `packet` (which must be blank).
    /// False at the end of the file; a damaged tail also ends the stream, so
    /// that what could be read is kept. Throws MediaError (Kind::failed) when
    /// the file cannot be read any more.
    bool readPacket(AVPacket* packet);

private:
    ffmpeg::CodecContext openDecoder() const;
    bool trimToEnd(AVFrame& frame) const;

    ffmpeg::FormatContext m_format;
    AVStream* m_stream = nullptr;
    /// Where the stream ends, in its time base, when the file says so
    /// reliably; AV_NOPTS_VALUE otherwise.
    int64_t m_end = AV_NOPTS_VALUE;
};
