/*
 * Saves a media file's sound as M4A, either by copying packets that are already AAC or ALAC or by
 * decoding, converting and re-encoding the rest to AAC. Both routes end in the same writer, which
 * passes the muxer's bytes through callbacks into a QSaveFile. The writer needs a fixed order of
 * calls: add the stream and fill in its parameters, start, write packets, finish. Failures are
 * thrown as exceptions, so finish() is then skipped and the destination stays as it was.
 */
#include "platform/media/AudioTrackExport.h"

#include "platform/media/AudioSampleConverter.h"
#include "platform/media/AudioStreamReader.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/MediaError.h"
#include "platform/tasks/CancellationError.h"

#include <QSaveFile>

#include <algorithm>

namespace {

[[noreturn]] void exportFailed(const QString& message)
{
    throw MediaError(MediaError::Kind::failed, message);
}

const QString notWritten = QStringLiteral("The audio could not be written as M4A.");
const QString notConverted = QStringLiteral("The audio could not be converted to AAC.");

// An M4A file written through a QSaveFile: the muxer writes to a temporary
// file beside the destination, which becomes the destination on finish()
// and is removed when the writer goes away unfinished.
class M4aWriter
{
public:
    explicit M4aWriter(const QString& destination)
    {
        m_file.setFileName(destination);
        if (!m_file.open(QIODevice::WriteOnly))
            exportFailed(QStringLiteral("The audio could not be saved: %1").arg(m_file.errorString()));
        constexpr int bufferSize = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
        if (!buffer)
            exportFailed(notWritten);
        // The buffer belongs to m_io once this succeeds; if it fails, nobody owns the buffer and
        // it has to be freed by hand. The callbacks get the address of m_file, so the writer must
        // stay where it was built.
        m_io.reset(avio_alloc_context(buffer, bufferSize, 1, &m_file, nullptr, &M4aWriter::writeBytes, &M4aWriter::seek));
        if (!m_io) {
            av_free(buffer);
            exportFailed(notWritten);
        }
        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, "ipod", nullptr) < 0) // the M4A flavour of MP4
            exportFailed(notWritten);
        m_format.reset(raw);
        m_format->pb = m_io.get();
    }

    // Has to be asked before the encoder is opened, because the answer decides where the encoder
    // puts its headers.
    bool needsGlobalHeader() const { return m_format->oformat->flags & AVFMT_GLOBALHEADER; }

    AVStream* addStream()
    {
        AVStream* stream = avformat_new_stream(m_format.get(), nullptr);
        if (!stream)
            exportFailed(notWritten);
        return stream;
    }

    /// Writes the header; the muxer may change the stream's time base here.
    void start()
    {
        if (avformat_write_header(m_format.get(), nullptr) < 0)
            exportFailed(notWritten);
    }

    /// Writes `packet` (in the stream's time base) and leaves it blank.
    void write(AVPacket* packet)
    {
        // A failed write in writeBytes reaches the muxer as a plain EIO; the file's own error,
        // when it has one, tells the user more, such as a full disk.
        if (av_interleaved_write_frame(m_format.get(), packet) < 0)
            exportFailed(m_file.error() != QFileDevice::NoError ? saveFailed() : notWritten);
    }

    void finish()
    {
        if (av_write_trailer(m_format.get()) < 0)
            exportFailed(m_file.error() != QFileDevice::NoError ? saveFailed() : notWritten);
        // Buffered bytes must reach the file before commit() renames it. The error field also
        // catches a write that failed earlier without being returned.
        avio_flush(m_io.get());
        if (m_io->error < 0 || !m_file.commit())
            exportFailed(saveFailed());
    }

private:
    QString saveFailed() const { return QStringLiteral("The audio could not be saved: %1").arg(m_file.errorString()); }

    static int writeBytes(void* opaque, uint8_t* data, int size)
    {
        auto* file = static_cast<QSaveFile*>(opaque);
        return file->write(reinterpret_cast<const char*>(data), size) == size ? size : AVERROR(EIO);
    }

    // The MP4 muxer goes back to fill in sizes once it knows them.
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* file = static_cast<QSaveFile*>(opaque);
        if (whence & AVSEEK_SIZE)
            return file->size();
        // Stays -1 for an unknown whence, which the check below turns into an error. In a file of
        // 1000 bytes, SEEK_END with -200 gives 800.
        qint64 target = -1;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = file->pos() + offset; break;
        case SEEK_END: target = file->size() + offset; break;
        }
        if (target < 0 || !file->seek(target))
            return AVERROR(EIO);
        return target;
    }

    // Destroyed in reverse order: the muxer before its I/O, the I/O before
    // the file (which an uncommitted QSaveFile then removes).
    QSaveFile m_file;
    ffmpeg::IoContext m_io;
    ffmpeg::OutputFormatContext m_format;
};

bool isM4aAudio(AVCodecID codec)
{
    return codec == AV_CODEC_ID_AAC || codec == AV_CODEC_ID_ALAC;
}

void copyStream(AudioStreamReader& reader, M4aWriter& writer, const std::stop_token& token)
{
    AVStream* output = writer.addStream();
    if (avcodec_parameters_copy(output->codecpar, reader.stream()->codecpar) < 0)
        exportFailed(notWritten);
    output->codecpar->codec_tag = 0; // the source container's tag may mean nothing in MP4
    writer.start();

    const ffmpeg::Packet packet(av_packet_alloc());
    if (!packet)
        exportFailed(notWritten);
    // The sound starts at 0, as it does in a transcoded export (an MPEG-TS
    // file, for one, starts its clock at 1.4 s).
    const int64_t start = reader.stream()->start_time != AV_NOPTS_VALUE ? reader.stream()->start_time : 0;
    int64_t copied = 0;
    while (true) {
        throwIfCancelled(token);
        if (!reader.readPacket(packet.get()))
            break;
        // With a 1/90000 clock that starts at 126000 (1.4 s), a pts of 127920 becomes 1920, and
        // rescaling to 1/48000 makes that 1024. A missing timestamp is left alone, as subtracting
        // from its marker value would make it look like a real time.
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= start;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= start;
        av_packet_rescale_ts(packet.get(), reader.stream()->time_base, output->time_base);
        packet->stream_index = output->index;
        packet->pos = -1;
        writer.write(packet.get());
        ++copied;
    }
    // Without a single packet, finish() would commit a file with no sound in it.
    if (copied == 0)
        exportFailed(QStringLiteral("The file's audio could not be read."));
}

// The source's rate when the AAC encoder takes it, else the next higher
// rate it takes, else its highest.
int aacRate(const AVCodec* encoder, int sourceRate)
{
    if (sourceRate <= 0)
        sourceRate = 48000;
    int chosen = 0, highest = 0;
    // The list ends with 0 and may be null; its order does not matter. With 44100, 48000 and 96000
    // on offer, 46000 gives 48000 and 192000 gives 96000.
    for (const int* rate = encoder->supported_samplerates; rate && *rate; ++rate) {
        highest = std::max(highest, *rate);
        if (*rate >= sourceRate && (chosen == 0 || *rate < chosen))
            chosen = *rate;
    }
    if (chosen == 0)
        chosen = highest > 0 ? highest : 48000;
    return chosen;
}

// Mono stays mono; anything with more channels becomes stereo.
ffmpeg::CodecContext openAacEncoder(const AVCodecParameters& source, bool globalHeader)
{
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac)
        exportFailed(notConverted);
    ffmpeg::CodecContext encoder(avcodec_alloc_context3(aac));
    if (!encoder)
        exportFailed(notConverted);
    const int channels = source.ch_layout.nb_channels >= 2 ? 2 : 1;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = aacRate(aac, source.sample_rate);
    // One tick per sample, so a frame's pts can simply be the count of samples before it.
    encoder->time_base = AVRational{1, encoder->sample_rate};
    encoder->bit_rate = 64000 * channels;
    // Must be set before avcodec_open2, which produces the headers.
    if (globalHeader)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder.get(), aac, nullptr) < 0)
        exportFailed(notConverted);
    return encoder;
}

// Decodes the source, converts its samples to the encoder's format and
// feeds the encoder whole frames of frame_size samples.
class AacTranscoder
{
public:
    // Members are initialised in the order of their declaration: the converter takes its target
    // format from m_encoder, which therefore has to be declared first.
    AacTranscoder(AudioStreamReader& reader, M4aWriter& writer)
        : m_reader(reader),
          m_writer(writer),
          m_encoder(openAacEncoder(*reader.stream()->codecpar, writer.needsGlobalHeader())),
          m_converter(m_encoder->ch_layout, m_encoder->sample_fmt, m_encoder->sample_rate),
          m_packet(av_packet_alloc())
    {
        if (!m_packet)
            exportFailed(notConverted);
        m_output = writer.addStream();
        // Comes after the encoder is open, so that its headers are copied along, and before run()
        // calls start().
        if (avcodec_parameters_from_context(m_output->codecpar, m_encoder.get()) < 0)
            exportFailed(notConverted);
        m_output->time_base = m_encoder->time_base;
        m_frameSize = m_encoder->frame_size > 0 ? m_encoder->frame_size : 1024;
    }

    void run(const std::stop_token& token)
    {
        m_writer.start();
        // Encoding after each decoded frame leaves fewer than m_frameSize converted samples
        // queued, however long the track is.
        m_reader.decodeFrames(token, [this](const AVFrame& frame) {
            m_converter.push(frame);
            encodeQueued(false);
        });
        m_converter.flush();
        encodeQueued(true);
        if (m_samplesEncoded == 0)
            exportFailed(QStringLiteral("The file's audio could not be decoded."));
        encode(nullptr); // drains the encoder
    }

private:
    // Every whole frame queued, and with `all` the shorter last one too.
    void encodeQueued(bool all)
    {
        // With 2500 samples queued and a frame size of 1024, two frames go out and 452 samples
        // wait for more input, or go out as a short frame when `all` is set. A short frame may
        // only be the last one, so `all` is for the final call.
        while (m_converter.available() >= m_frameSize || (all && m_converter.available() > 0)) {
            const ffmpeg::Frame frame(av_frame_alloc());
            if (!frame)
                exportFailed(notConverted);
            frame->nb_samples = std::min(m_frameSize, m_converter.available());
            frame->format = m_encoder->sample_fmt;
            frame->sample_rate = m_encoder->sample_rate;
            // av_frame_get_buffer sizes the planes from the format, sample count and layout, so
            // all three are set first.
            if (av_channel_layout_copy(&frame->ch_layout, &m_encoder->ch_layout) < 0
                || av_frame_get_buffer(frame.get(), 0) < 0)
                exportFailed(notConverted);
            frame->nb_samples = m_converter.read(reinterpret_cast<void**>(frame->extended_data), frame->nb_samples);
            frame->pts = m_samplesEncoded;
            m_samplesEncoded += frame->nb_samples;
            encode(frame.get());
        }
    }

    // One frame may yield no packet or several. Reading until the encoder has none left makes room
    // for the next send. EAGAIN then means that it wants more input, and EOF, after a null frame,
    // that it is drained.
    void encode(const AVFrame* frame)
    {
        if (avcodec_send_frame(m_encoder.get(), frame) < 0)
            exportFailed(notConverted);
        int received;
        while ((received = avcodec_receive_packet(m_encoder.get(), m_packet.get())) == 0) {
            av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_output->time_base);
            m_packet->stream_index = m_output->index;
            m_writer.write(m_packet.get());
        }
        if (received != AVERROR(EAGAIN) && received != AVERROR_EOF)
            exportFailed(notConverted);
    }

    AudioStreamReader& m_reader;
    M4aWriter& m_writer;
    ffmpeg::CodecContext m_encoder;
    AudioSampleConverter m_converter;
    ffmpeg::Packet m_packet;
    AVStream* m_output = nullptr;
    int m_frameSize = 1024;
    int64_t m_samplesEncoded = 0;
};

} // namespace

bool AudioTrackExport::hasAudioTrack(const QString& path)
{
    return AudioStreamReader::hasAudioStream(path);
}

void AudioTrackExport::openAudioTrack(const QString& path)
{
    const AudioStreamReader reader(path);
}

// The source is opened first, so one that cannot be opened fails before a temporary file is
// created. finish() is reached only when nothing has thrown; otherwise the writer is destroyed
// uncommitted.
void AudioTrackExport::exportToM4a(const QString& source, const QString& destination, std::stop_token token)
{
    AudioStreamReader reader(source);
    M4aWriter writer(destination);
    if (isM4aAudio(reader.stream()->codecpar->codec_id)) {
        copyStream(reader, writer, token);
    } else {
        AacTranscoder transcoder(reader, writer);
        transcoder.run(token);
    }
    writer.finish();
}
