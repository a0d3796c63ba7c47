/*
 * Opens a media file, picks its first audio stream and hands out that stream either as stored
 * packets or as decoded frames. Decoding is built on the packet reading: each packet goes to the
 * decoder, the frames that are ready are taken out, cut at the stream's stated end and passed to
 * the callback. Both ways advance the same read position in the file, so a reader goes through its
 * stream once. Damage met while decoding is remembered and reported at the end instead of stopping
 * the work.
 */
#include "platform/media/AudioStreamReader.h"

#include "platform/media/MediaError.h"
#include "platform/tasks/CancellationError.h"

#include <QFileInfo>

namespace {

AVStream* firstAudioStream(const AVFormatContext* context)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return context->streams[i];
    }
    return nullptr;
}

// The stream's end in its time base, when the container states it (an MP4
// edit list, a header). An end worked out from the last timestamps leaves
// out the last packet, and one guessed from the bit rate can be far off:
// either would cut off sound.
int64_t statedEnd(const AVFormatContext* context, const AVStream* stream)
{
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0
        || context->duration_estimation_method != AVFMT_DURATION_FROM_STREAM)
        return AV_NOPTS_VALUE;
    // Timestamps count from the stream's start, which need not be 0: a start of 1024 and a
    // duration of 48000 put the end at 49024.
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return start + stream->duration;
}

} // namespace

AudioStreamReader::AudioStreamReader(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw MediaError(MediaError::Kind::failed, QStringLiteral("The file could not be found."));
    m_format = ffmpeg::openLocalInput(path);
    if (!m_format)
        throw MediaError(MediaError::Kind::failed, QStringLiteral("The file could not be read as audio or video."));
    m_stream = firstAudioStream(m_format.get());
    if (!m_stream)
        throw MediaError(MediaError::Kind::noAudioTrack, QStringLiteral("The file has no audio track."));
    m_end = statedEnd(m_format.get(), m_stream);
    // Spares the demuxer the packets of other streams, such as the video; readPacket() still
    // checks the index of each packet it gets.
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (m_format->streams[i] != m_stream)
            m_format->streams[i]->discard = AVDISCARD_ALL;
    }
}

bool AudioStreamReader::hasAudioStream(const QString& path)
{
    const ffmpeg::FormatContext context = ffmpeg::openLocalInput(path);
    return context && firstAudioStream(context.get());
}

ffmpeg::CodecContext AudioStreamReader::openDecoder() const
{
    const AVCodec* decoder = avcodec_find_decoder(m_stream->codecpar->codec_id);
    if (!decoder)
        throw MediaError(MediaError::Kind::failed, QStringLiteral("The file's audio format is not supported."));
    ffmpeg::CodecContext codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), m_stream->codecpar) < 0)
        throw MediaError(MediaError::Kind::failed, QStringLiteral("The file's audio could not be decoded."));
    // The decoder needs the time base to correct timestamps when it skips samples itself, and
    // trimToEnd() relies on those timestamps.
    codec->pkt_timebase = m_stream->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        throw MediaError(MediaError::Kind::failed, QStringLiteral("The file's audio could not be decoded."));
    return codec;
}

bool AudioStreamReader::readPacket(AVPacket* packet)
{
    while (true) {
        const int read = av_read_frame(m_format.get(), packet);
        if (read == AVERROR_EOF || read == AVERROR_INVALIDDATA)
            return false;
        if (read < 0)
            throw MediaError(MediaError::Kind::failed, QStringLiteral("The file could not be read."));
        if (packet->stream_index == m_stream->index)
            return true;
        // The packet must be blank again before the next read, or the data it refers to would
        // leak.
        av_packet_unref(packet);
    }
}

bool AudioStreamReader::decodeFrames(const std::stop_token& token, const std::function<void(const AVFrame&)>& onFrame)
{
    const ffmpeg::CodecContext decoder = openDecoder();
    const ffmpeg::Packet packet(av_packet_alloc());
    const ffmpeg::Frame frame(av_frame_alloc());
    if (!packet || !frame)
        throw MediaError(MediaError::Kind::failed, QStringLiteral("The file's audio could not be decoded."));
    bool damaged = false;
    // Takes frames until the decoder wants more input (EAGAIN) or is fully drained (EOF); neither
    // counts as damage. Emptying it after each packet also leaves it ready to accept the next one.
    auto receiveFrames = [&] {
        int received;
        while ((received = avcodec_receive_frame(decoder.get(), frame.get())) == 0) {
            if (trimToEnd(*frame))
                onFrame(*frame);
            // The frame is reused, so its data is valid for the callback only during the call.
            av_frame_unref(frame.get());
        }
        if (received != AVERROR(EAGAIN) && received != AVERROR_EOF)
            damaged = true;
    };
    while (true) {
        throwIfCancelled(token);
        if (!readPacket(packet.get()))
            break;
        // A damaged packet is skipped; the rest of the recording still counts.
        if (avcodec_send_packet(decoder.get(), packet.get()) < 0)
            damaged = true;
        av_packet_unref(packet.get());
        receiveFrames();
    }
    // A null packet tells the decoder that no more input comes, so that it gives out the frames it
    // still holds; without it the last sound could be missing.
    avcodec_send_packet(decoder.get(), nullptr);
    receiveFrames();
    return damaged;
}

// Shortens a frame that runs past the stream's end; false when none of it
// is left.
bool AudioStreamReader::trimToEnd(AVFrame& frame) const
{
    const int64_t start = frame.best_effort_timestamp;
    // Without a stated end, a timestamp or a rate there is nothing to measure against, so the
    // frame is kept whole.
    if (m_end == AV_NOPTS_VALUE || start == AV_NOPTS_VALUE || frame.sample_rate <= 0)
        return true;
    // Time left until the end, as samples at the frame's rate. With a time base of 1/1000, an end
    // of 10000 and a start of 9990, 10 units at 48000 Hz are 480 samples: a frame of 1024 is cut
    // to 480, and one starting at 10000 is dropped.
    const int64_t left = av_rescale_q(m_end - start, m_stream->time_base, AVRational{1, frame.sample_rate});
    if (left <= 0)
        return false;
    // Only the count is lowered; the samples stay in the buffer, and users of the frame must go by
    // nb_samples.
    if (left < frame.nb_samples)
        frame.nb_samples = int(left);
    return true;
}
