#include "platform/media/AudioDecoder.h"

#include "platform/media/AudioSampleConverter.h"
#include "platform/media/AudioStreamReader.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <cmath>

namespace {

// Room for the whole recording up front, so that a long file is not copied
// again and again as the vector grows; 0 when the length is unknown. A
// stated length beyond a few hours is not trusted with that much memory.
size_t expectedSamples(const AudioStreamReader& reader)
{
    const AVStream* stream = reader.stream();
    double seconds = 0;
    if (stream->duration != AV_NOPTS_VALUE)
        seconds = stream->duration * av_q2d(stream->time_base);
    else if (reader.format()->duration != AV_NOPTS_VALUE)
        seconds = reader.format()->duration / double(AV_TIME_BASE);
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 4 * 3600)
        return 0;
    return size_t(std::ceil(seconds * AudioDecoder::sampleRate)) + AudioDecoder::sampleRate;
}

// Moves what the converter has queued to the end of `samples`.
void takeConverted(AudioSampleConverter& converter, std::vector<float>& samples)
{
    const int count = converter.available();
    if (count <= 0)
        return;
    const size_t start = samples.size();
    samples.resize(start + size_t(count));
    void* planes[] = {samples.data() + start};
    samples.resize(start + size_t(converter.read(planes, count)));
}

} // namespace

std::vector<float> AudioDecoder::decodeMono16k(const QString& path, std::stop_token token)
{
    AudioStreamReader reader(path);
    AVChannelLayout mono{};
    av_channel_layout_default(&mono, 1);
    AudioSampleConverter converter(mono, AV_SAMPLE_FMT_FLT, sampleRate);

    std::vector<float> samples;
    samples.reserve(expectedSamples(reader));
    const bool damaged = reader.decodeFrames(token, [&](const AVFrame& frame) {
        converter.push(frame);
        takeConverted(converter, samples);
    });
    converter.flush();
    takeConverted(converter, samples);

    if (samples.empty() && damaged)
        throw MediaError(MediaError::Kind::failed, QStringLiteral("The file's audio could not be decoded."));
    // Decoders of lossy formats overshoot a little around full scale.
    for (float& sample : samples)
        sample = std::clamp(sample, -1.0f, 1.0f);
    return samples;
}
