#pragma once

// Converts decoded audio frames to one sample format, channel layout and
// rate with libswresample, and queues the result until it is read.
//
// Usage:
//   AudioSampleConverter converter(AV_CHANNEL_LAYOUT_MONO, AV_SAMPLE_FMT_FLT, 16000);
//   converter.push(*frame);                 // every decoded frame
//   converter.flush();                      // after the last one
//   converter.read(planes, converter.available());
//
// The resampler is set up from the first frame and set up again, after
// draining, whenever a frame's format, rate or layout differs from the
// frame before (a stream may change them midway). Channels are mixed with
// libswresample's matrix, normalised so that the mix cannot clip.

#include "platform/media/FfmpegHandles.h"

class AudioSampleConverter
{
public:
    AudioSampleConverter(const AVChannelLayout& layout, AVSampleFormat format, int rate);
    ~AudioSampleConverter();
    AudioSampleConverter(const AudioSampleConverter&) = delete;
    AudioSampleConverter& operator=(const AudioSampleConverter&) = delete;

    /// Converts `frame` and queues its samples; throws MediaError
    /// (Kind::failed) when the frame cannot be converted.
    void push(const AVFrame& frame);
    /// Queues the samples the resampler still holds back.
    void flush();

    /// Samples (per channel) queued.
    int available() const;
    /// Moves up to `samples` queued samples into `planes` (one per channel
    /// for a planar format, else one); answers how many were moved.
    int read(void* const* planes, int samples);

private:
    bool matches(const AVFrame& frame) const;
    void configure(const AVFrame& frame);
    void convert(const uint8_t* const* input, int samples);

    AVChannelLayout m_outLayout{};
    AVSampleFormat m_outFormat;
    int m_outRate;
    AVChannelLayout m_inLayout{};
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    int m_inRate = 0;
    ffmpeg::Resampler m_resampler;
    ffmpeg::AudioFifo m_queue;
    ffmpeg::Frame m_scratch;
};
