/*
 * Turns audio frames into one output format, layout and rate and puts them in a FIFO, from which
 * the caller takes them at its own pace. A pushed frame is first compared with the input settings
 * of the current resampler; when they differ, the old resampler is drained and a new one built
 * before the frame is converted. Draining and converting share one path and one scratch frame,
 * which grows when more room is needed.
 */
#include "platform/media/AudioSampleConverter.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

[[noreturn]] void conversionFailed()
{
    throw MediaError(MediaError::Kind::failed, QStringLiteral("The file's audio could not be converted."));
}

// A frame's layout, or the usual one for its channel count when the file
// does not say which channels it has.
AVChannelLayout layoutOf(const AVFrame& frame)
{
    AVChannelLayout layout{};
    if (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
        if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0)
            conversionFailed();
    } else {
        av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
    }
    return layout;
}

} // namespace

AudioSampleConverter::AudioSampleConverter(const AVChannelLayout& layout, AVSampleFormat format, int rate)
    : m_outFormat(format), m_outRate(rate)
{
    if (av_channel_layout_copy(&m_outLayout, &layout) < 0)
        conversionFailed();
    // 4096 samples are only the starting size: the FIFO grows when a write needs more room.
    m_queue.reset(av_audio_fifo_alloc(format, layout.nb_channels, 4096));
    m_scratch.reset(av_frame_alloc());
    if (!m_queue || !m_scratch)
        conversionFailed();
}

AudioSampleConverter::~AudioSampleConverter()
{
    av_channel_layout_uninit(&m_outLayout);
    av_channel_layout_uninit(&m_inLayout);
}

void AudioSampleConverter::push(const AVFrame& frame)
{
    if (frame.nb_samples <= 0)
        return;
    if (!matches(frame)) {
        // Must come before configure(), which replaces the resampler and with it the samples it
        // still holds. On the first frame there is no resampler yet and this does nothing.
        flush();
        configure(frame);
    }
    convert(frame.extended_data, frame.nb_samples);
}

void AudioSampleConverter::flush()
{
    if (m_resampler)
        convert(nullptr, 0);
}

int AudioSampleConverter::available() const
{
    return av_audio_fifo_size(m_queue.get());
}

int AudioSampleConverter::read(void* const* planes, int samples)
{
    const int moved = av_audio_fifo_read(m_queue.get(), const_cast<void**>(planes), samples);
    if (moved < 0)
        conversionFailed();
    return moved;
}

bool AudioSampleConverter::matches(const AVFrame& frame) const
{
    if (!m_resampler || frame.format != m_inFormat || frame.sample_rate != m_inRate)
        return false;
    // m_inLayout then holds the layout layoutOf() chose from the channel count, so only the counts
    // are compared; comparing layouts could report a change at every frame and rebuild the
    // resampler each time.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        return frame.ch_layout.nb_channels == m_inLayout.nb_channels;
    return av_channel_layout_compare(&frame.ch_layout, &m_inLayout) == 0;
}

void AudioSampleConverter::configure(const AVFrame& frame)
{
    if (frame.sample_rate <= 0 || frame.ch_layout.nb_channels <= 0)
        conversionFailed();
    av_channel_layout_uninit(&m_inLayout);
    m_inLayout = layoutOf(frame);
    m_inFormat = AVSampleFormat(frame.format);
    m_inRate = frame.sample_rate;

    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &m_outLayout, m_outFormat, m_outRate, &m_inLayout, m_inFormat, m_inRate, 0, nullptr) < 0)
        conversionFailed();
    m_resampler.reset(raw);
    // Without a limit a float mix of two full-scale channels adds up to
    // 1.41; scaling the matrix to 1 keeps every output sample within -1..1.
    av_opt_set_double(m_resampler.get(), "rematrix_maxval", 1.0, 0);
    if (swr_init(m_resampler.get()) < 0)
        conversionFailed();
}

void AudioSampleConverter::convert(const uint8_t* const* input, int samples)
{
    // An upper bound that includes samples held back from earlier calls: 1024 samples at 44100 Hz
    // make about 372 at 16000 Hz, plus what was waiting.
    const int room = swr_get_out_samples(m_resampler.get(), samples);
    if (room < 0)
        conversionFailed();
    if (room == 0)
        return;
    // nb_samples of the scratch frame is its capacity, not the count last converted. A new frame
    // has 0, so the first conversion allocates; after room for 400, a call that needs 300 reuses
    // the buffer.
    if (m_scratch->nb_samples < room) {
        av_frame_unref(m_scratch.get());
        m_scratch->format = m_outFormat;
        m_scratch->nb_samples = room;
        if (av_channel_layout_copy(&m_scratch->ch_layout, &m_outLayout) < 0 || av_frame_get_buffer(m_scratch.get(), 0) < 0)
            conversionFailed();
    }
    // A null input with 0 samples, as flush() passes, makes the resampler give out what it holds
    // back.
    const int converted = swr_convert(m_resampler.get(), m_scratch->extended_data, room, const_cast<const uint8_t**>(input), samples);
    if (converted < 0)
        conversionFailed();
    if (converted > 0 && av_audio_fifo_write(m_queue.get(), reinterpret_cast<void**>(m_scratch->extended_data), converted) < converted)
        conversionFailed();
}
