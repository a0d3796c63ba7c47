#include "platform/media/MediaProbe.h"

#include "platform/media/FfmpegHandles.h"
#include "platform/tasks/Background.h"

#include <QTransform>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

#include <cmath>

namespace {

using ffmpeg::CodecContext;
using ffmpeg::FormatContext;
using ffmpeg::Frame;
using ffmpeg::Packet;
using ffmpeg::Scaler;

std::optional<double> positive(double seconds)
{
    if (std::isfinite(seconds) && seconds > 0)
        return seconds;
    return std::nullopt;
}

std::optional<double> durationOf(const AVFormatContext* context)
{
    if (context->duration != AV_NOPTS_VALUE)
        return positive(context->duration / double(AV_TIME_BASE));
    double longest = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->duration != AV_NOPTS_VALUE)
            longest = std::max(longest, stream->duration * av_q2d(stream->time_base));
    }
    return positive(longest);
}

// The first real video stream that FFmpeg can decode; cover art of an audio
// file is a one-picture "video" stream and does not count.
int findVideoStream(const AVFormatContext* context)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && avcodec_find_decoder(stream->codecpar->codec_id))
            return int(i);
    }
    return -1;
}

CodecContext openDecoder(const AVStream* stream)
{
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    CodecContext codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0
        || avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return {};
    return codec;
}

// Decodes from the keyframe before `target` (in stream time) to the first
// frame at or after it; a stream that ends first gives its last frame.
Frame decodeFrameAt(AVFormatContext* context, AVCodecContext* codec, int streamIndex, int64_t target)
{
    if (av_seek_frame(context, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(context, streamIndex, 0, AVSEEK_FLAG_BACKWARD); // decode from the start instead
    avcodec_flush_buffers(codec);

    Packet packet(av_packet_alloc());
    Frame decoded(av_frame_alloc());
    Frame kept(av_frame_alloc());
    if (!packet || !decoded || !kept)
        return {};
    bool haveFrame = false;
    bool draining = false;
    while (true) {
        if (!draining) {
            const int read = av_read_frame(context, packet.get());
            if (read < 0) {
                draining = true;
                avcodec_send_packet(codec, nullptr);
            } else {
                if (packet->stream_index == streamIndex)
                    avcodec_send_packet(codec, packet.get()); // a damaged packet is skipped
                av_packet_unref(packet.get());
            }
        }
        while (avcodec_receive_frame(codec, decoded.get()) == 0) {
            av_frame_unref(kept.get());
            av_frame_move_ref(kept.get(), decoded.get());
            haveFrame = true;
            if (kept->best_effort_timestamp != AV_NOPTS_VALUE && kept->best_effort_timestamp >= target)
                return kept;
        }
        if (draining)
            break; // no input is left, so no further frame can come
    }
    if (!haveFrame)
        return {};
    return kept;
}

// How the picture is to be shown: the display matrix as a rotation or
// mirroring (its scale removed), or nothing.
QTransform displayTransform(const AVStream* stream, const AVFrame* frame)
{
    size_t size = 0;
    const auto* matrix = reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 9 * sizeof(int32_t)) {
        const AVFrameSideData* side = av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX);
        matrix = side && side->size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(side->data) : nullptr;
    }
    if (!matrix)
        return {};
    // FFmpeg maps (p, q) to (a p + c q, b p + d q) with a, b, c, d = m[0], m[1], m[3], m[4]
    // in 16.16 fixed point; QTransform(m11, m12, m21, m22) maps (x, y) to
    // (m11 x + m21 y, m12 x + m22 y), so the entries carry over in order.
    double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0;
    double c = matrix[3] / 65536.0, d = matrix[4] / 65536.0;
    const double scaleP = std::hypot(a, c), scaleQ = std::hypot(b, d);
    if (scaleP == 0 || scaleQ == 0)
        return {};
    a /= scaleP, c /= scaleP, b /= scaleQ, d /= scaleQ;
    for (double* entry : {&a, &b, &c, &d}) {
        if (std::abs(*entry - std::round(*entry)) < 1e-3)
            *entry = std::round(*entry); // exact quarter turns stay lossless
    }
    return QTransform(a, b, c, d, 0, 0);
}

// The factor that shrinks `size` to fit `bounds`; never more than 1.
double fitFactor(QSizeF size, QSize bounds)
{
    return std::min({1.0, bounds.width() / size.width(), bounds.height() / size.height()});
}

QSize rounded(QSizeF size)
{
    return QSize(std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))));
}

QImage toImage(const AVFrame* frame, QSize size)
{
    Scaler scaler(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
        size.height(), AV_PIX_FMT_RGB32, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return {};
    return image;
}

// Scales the decoded picture to its displayed shape within `bounds`: the
// pixel aspect is applied first, then the display matrix.
std::optional<QImage> displayedImage(AVFormatContext* context, AVStream* stream, AVFrame* frame, QSize bounds)
{
    if (frame->width <= 0 || frame->height <= 0)
        return std::nullopt;
    const AVRational aspect = av_guess_sample_aspect_ratio(context, stream, frame);
    const double pixelAspect = aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0;
    const QSizeF natural(frame->width * pixelAspect, frame->height);
    const QTransform transform = displayTransform(stream, frame);
    const QSizeF shown = transform.mapRect(QRectF(QPointF(0, 0), natural)).size();
    const QImage image = toImage(frame, rounded(natural * fitFactor(shown, bounds)));
    if (image.isNull())
        return std::nullopt;
    if (transform.isIdentity())
        return image;
    return image.transformed(transform, Qt::SmoothTransformation);
}

} // namespace

std::optional<double> MediaProbe::readDurationSeconds(const QString& path)
{
    const FormatContext context = ffmpeg::openLocalInput(path);
    if (!context)
        return std::nullopt;
    return durationOf(context.get());
}

std::optional<QImage> MediaProbe::readFrame(const QString& path, double seconds, QSize bounds)
{
    if (bounds.isEmpty() || !std::isfinite(seconds))
        return std::nullopt;
    const FormatContext context = ffmpeg::openLocalInput(path);
    if (!context)
        return std::nullopt;
    const int streamIndex = findVideoStream(context.get());
    if (streamIndex < 0)
        return std::nullopt;
    AVStream* stream = context->streams[streamIndex];
    const CodecContext codec = openDecoder(stream);
    if (!codec)
        return std::nullopt;
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int64_t target = start + av_rescale_q(std::llround(std::max(0.0, seconds) * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base);
    const Frame frame = decodeFrameAt(context.get(), codec.get(), streamIndex, target);
    if (!frame)
        return std::nullopt;
    return displayedImage(context.get(), stream, frame.get(), bounds);
}

// g++ 12 destroys a temporary twice when it appears inside "co_return co_await":
// keep the awaited call in a statement of its own.
QCoro::Task<std::optional<double>> MediaProbe::durationSeconds(QString path)
{
    auto read = [path] { return readDurationSeconds(path); };
    const std::optional<double> seconds = co_await runInBackground(std::move(read));
    co_return seconds;
}

QCoro::Task<std::optional<QImage>> MediaProbe::thumbnail(QString path)
{
    auto read = [path] { return readFrame(path, thumbnailTime, thumbnailBounds); };
    std::optional<QImage> frame = co_await runInBackground(std::move(read));
    co_return frame;
}
