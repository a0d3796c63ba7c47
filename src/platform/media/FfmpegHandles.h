#pragma once

// Owners for FFmpeg objects, so that every return path (and every thrown
// error) frees them, and the one way this program opens a local media file.
//
// Usage:
//   ffmpeg::FormatContext input = ffmpeg::openLocalInput(path);
//   if (!input) ...                       // not a regular file, or not media
//   ffmpeg::Packet packet(av_packet_alloc());
//
// The handles are plain std::unique_ptr with FFmpeg's own free functions.

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace ffmpeg {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
/// An output context (made by avformat_alloc_output_context2); its I/O
/// context, when the caller made one, is owned separately.
struct OutputFormatFreer {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
/// An I/O context made by avio_alloc_context, with the buffer given to it.
struct IoContextFreer {
    void operator()(AVIOContext* context) const
    {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct ResamplerFreer {
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
struct AudioFifoFreer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

using FormatContext = std::unique_ptr<AVFormatContext, FormatCloser>;
using OutputFormatContext = std::unique_ptr<AVFormatContext, OutputFormatFreer>;
using IoContext = std::unique_ptr<AVIOContext, IoContextFreer>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Scaler = std::unique_ptr<SwsContext, ScalerFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoFreer>;

/// Turns FFmpeg's own messages on standard error off (once per process):
/// callers report failures themselves, so the log would only repeat them.
void silenceLog();

/// Opens a regular local file as media and reads its stream information.
/// The path is always a file name, never an FFmpeg protocol ("concat:",
/// "http:"), and the file's content (a playlist) can reach local files only.
/// Null when the path is not a regular file or FFmpeg cannot read it.
FormatContext openLocalInput(const QString& path);

} // namespace ffmpeg
