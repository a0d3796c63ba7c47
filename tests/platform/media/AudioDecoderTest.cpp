/*
 * Checks that audio from many kinds of file decodes to mono samples at 16 kHz with the right
 * length, level and pitch, and that failures and cancellation arrive as distinct exceptions. The
 * tests make their inputs on the spot with MediaFixtures, often re-encode them through ffmpeg, and
 * decode the result. Decoded samples are never compared one by one, as lossy codecs and resampling
 * change them; instead rms() measures loudness, crossingFrequency() pitch, and the sample count
 * divided by the rate gives the seconds.
 */
#include "platform/media/AudioDecoder.h"

#include "platform/media/MediaError.h"
#include "platform/media/MediaProbe.h"
#include "platform/tasks/CancellationError.h"

#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>

namespace {

// A double, so that dividing a sample count by it keeps the fraction of a second.
constexpr double rate = AudioDecoder::sampleRate;

// The options every re-encoding below shares: quiet, no questions, overwrite.
QStringList ffmpeg(const QStringList& arguments)
{
    return QStringList{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"} + arguments;
}

double rms(const std::vector<float>& samples)
{
    // Without this, no samples would mean dividing zero by zero, and the result would be NaN
    // instead of silence.
    if (samples.empty())
        return 0;
    // The start value 0.0 makes the sum a double; with 0.0f, small squares would be lost against a
    // growing float total.
    const double sum = std::inner_product(samples.begin(), samples.end(), samples.begin(), 0.0);
    return std::sqrt(sum / samples.size());
}

// The tone's frequency from its zero crossings, away from both ends.
double crossingFrequency(const std::vector<float>& samples)
{
    // Leaves out a tenth at each end, where codecs and resamplers disturb the tone. For one
    // second, 16000 samples, it looks at samples 1600 to 14400, which is 0.8 s; a 440 Hz tone
    // changes sign about 704 times there, and 704 / 2 / 0.8 gives 440.
    const size_t begin = samples.size() / 10, end = samples.size() - samples.size() / 10;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        // Zero counts as positive, so a sample of exactly zero between two halves of the wave is
        // not counted twice.
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    // A wave crosses zero twice in each period. With no samples at all this is NaN, which fails
    // the comparisons in the tests.
    return crossings / 2.0 / ((end - begin) / rate);
}

// `source` re-encoded by ffmpeg with `options` into `name` in `folder`.
QString convert(const QTemporaryDir& folder, const QString& source, const QString& name, const QStringList& options)
{
    const QString path = folder.filePath(name);
    // An EXPECT, because a fatal assertion cannot be used in a function that returns a value; the
    // path is returned even when ffmpeg failed. The options stand after the input, so they apply
    // to the output file.
    EXPECT_TRUE(MediaFixtures::run("ffmpeg", ffmpeg(QStringList{"-i", source} + options + QStringList{path})))
        << MediaFixtures::lastError().toStdString();
    return path;
}

class AudioDecoderTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;

    QString makeTone(const QString& name, double seconds, int frequency = 440)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(MediaFixtures::tone(path, seconds, frequency)) << MediaFixtures::lastError().toStdString();
        return path;
    }
};

struct LengthCase {
    const char* name;
    /// Makes the file from a 1.5 s mono 44.1 kHz tone in WAV.
    std::function<QString(const QTemporaryDir&, const QString& tone)> make;
};

void PrintTo(const LengthCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecodedLength : public AudioDecoderTest, public ::testing::WithParamInterface<LengthCase>
{
};

TEST_P(DecodedLength, MatchesTheDurationAt16kHz)
{
    const double seconds = 1.5;
    const QString tone = makeTone("tone.wav", seconds);
    const QString path = GetParam().make(folder, tone);

    const std::vector<float> samples = AudioDecoder::decodeMono16k(path);

    // The tolerance is 80 samples: 1.5 s is 24000, so 23920 to 24080 pass. Padding that a lossy
    // codec adds at the ends has to be removed to stay within it.
    EXPECT_NEAR(samples.size() / rate, seconds, 0.005);
    // A sine of amplitude A has an RMS of A / √2, here about 0.088. For the stereo cases, whose
    // channels are equal, adding the channels instead of averaging them would give about 0.177 and
    // fail.
    EXPECT_NEAR(rms(samples), 0.125 / std::sqrt(2.0), 0.01); // ffmpeg's sine source has amplitude 1/8
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodedLength,
    ::testing::Values(LengthCase{"wav_44k_mono", [](const QTemporaryDir&, const QString& tone) { return tone; }},
        LengthCase{"wav_48k_stereo",
            [](const QTemporaryDir& folder, const QString& tone) { return convert(folder, tone, "stereo.wav", {"-af", "pan=stereo|c0=c0|c1=c0", "-ar", "48000"}); }},
        LengthCase{"wav_8k_float",
            [](const QTemporaryDir& folder, const QString& tone) {
                // Covers two things at once: a rate below 16 kHz, which must be raised, and
                // samples stored as floats.
                return convert(folder, tone, "low.wav", {"-ar", "8000", "-c:a", "pcm_f32le"});
            }},
        LengthCase{"m4a_aac", [](const QTemporaryDir& folder, const QString& tone) { return convert(folder, tone, "tone.m4a", {}); }},
        LengthCase{"mp3", [](const QTemporaryDir& folder, const QString& tone) { return convert(folder, tone, "tone.mp3", {}); }},
        LengthCase{"ogg_opus_48k",
            [](const QTemporaryDir& folder, const QString& tone) { return convert(folder, tone, "tone.opus", {"-c:a", "libopus"}); }},
        LengthCase{"flac_stereo",
            [](const QTemporaryDir& folder, const QString& tone) { return convert(folder, tone, "tone.flac", {"-af", "pan=stereo|c0=c0|c1=c0"}); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioDecoderTest, StereoIsMixedDownNotJustItsFirstChannel)
{
    // A tone on the left channel and silence on the right: the mix carries
    // half the tone (a plain sum would carry 0.71 of it, the left channel all).
    const QString tone = makeTone("tone.wav", 1.0);
    const QString leftOnly = convert(folder, tone, "left.wav", {"-af", "pan=stereo|c0=c0|c1=0*c0", "-ar", "44100"});
    // The mirrored case is needed: a decoder that took only the left channel would give 1 for the
    // first file and 0 for this one.
    const QString rightOnly = convert(folder, tone, "right.wav", {"-af", "pan=stereo|c0=0*c0|c1=c0", "-ar", "44100"});

    const double full = rms(AudioDecoder::decodeMono16k(tone));
    // Dividing by the level of the untouched tone cancels its amplitude, leaving only the weight
    // of one channel in the mix.
    EXPECT_NEAR(rms(AudioDecoder::decodeMono16k(leftOnly)) / full, 0.5, 0.02);
    EXPECT_NEAR(rms(AudioDecoder::decodeMono16k(rightOnly)) / full, 0.5, 0.02);
}

TEST_F(AudioDecoderTest, FullScaleStereoStaysWithinOne)
{
    const QString tone = makeTone("tone.wav", 0.5);
    // The source tone has amplitude 1/8, so a volume of 8 brings both channels to full scale.
    // Their average stays at 1, a plain sum would reach 2, and halving twice would give 0.5, below
    // the last check.
    const QString loud = convert(folder, tone, "loud.wav", {"-af", "volume=8,pan=stereo|c0=c0|c1=c0", "-c:a", "pcm_f32le"});

    const std::vector<float> samples = AudioDecoder::decodeMono16k(loud);

    // Must be fatal: on an empty vector the iterators taken below would point at the end and could
    // not be read.
    ASSERT_FALSE(samples.empty());
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GE(*low, -1.0f);
    EXPECT_LE(*high, 1.0f);
    EXPECT_GT(*high, 0.9f); // mixed, not scaled down twice
}

class ToneFrequency : public AudioDecoderTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ToneFrequency, SurvivesResamplingFrom44kHz)
{
    const QString path = makeTone("tone.m4a", 1.0, GetParam());

    const std::vector<float> samples = AudioDecoder::decodeMono16k(path);

    // One percent allows 4.4 Hz at 440 Hz and 30 Hz at 3000 Hz. Both tones lie below 8 kHz, half
    // the output rate, so resampling has no reason to lose them.
    EXPECT_NEAR(crossingFrequency(samples), GetParam(), GetParam() * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneFrequency, ::testing::Values(440, 3000),
                         [](const auto& info) { return std::to_string(info.param) + "Hz"; });

TEST_F(AudioDecoderTest, SpeechAt22kHzDecodesToItsFullLength)
{
    const QString path = folder.filePath("speech.wav");
    ASSERT_TRUE(MediaFixtures::speech(path, "The quick brown fox jumps over the lazy dog."))
        << MediaFixtures::lastError().toStdString();
    // The length of spoken text is not known beforehand, so the probe supplies the expected one; a
    // wrong duration from MediaProbe would fail this test too.
    const auto seconds = MediaProbe::readDurationSeconds(path);
    ASSERT_TRUE(seconds.has_value());

    const std::vector<float> samples = AudioDecoder::decodeMono16k(path);

    EXPECT_NEAR(samples.size() / rate, *seconds, 0.005);
    // Silence of the right length would pass the check above; this one asks for actual sound.
    EXPECT_GT(rms(samples), 0.01);
}

TEST_F(AudioDecoderTest, VideoFileGivesItsSoundTrack)
{
    MediaFixtures::Video video;
    video.size = {160, 90};
    video.seconds = 1.0;
    const QString path = folder.filePath("clip.mp4");
    ASSERT_TRUE(MediaFixtures::video(path, video)) << MediaFixtures::lastError().toStdString();

    const std::vector<float> samples = AudioDecoder::decodeMono16k(path);

    EXPECT_NEAR(samples.size() / rate, 1.0, 0.005);
    EXPECT_NEAR(crossingFrequency(samples), 440, 5);
}

// MPEG-TS states no length; the one worked out from its timestamps leaves
// out the last packet and must not cut the sound. (Its AAC keeps the
// codec's priming samples, so it runs a little long.)
TEST_F(AudioDecoderTest, StreamWithoutStatedLengthIsNotCutShort)
{
    const QString tone = makeTone("tone.wav", 1.0);
    const QString ts = convert(folder, tone, "tone.ts", {"-c:a", "aac"});

    const std::vector<float> samples = AudioDecoder::decodeMono16k(ts);

    // The lower bound has no tolerance, since losing the end is the fault looked for: at least
    // 16000 samples, and at most 16800.
    EXPECT_GE(samples.size() / rate, 1.0);
    EXPECT_LE(samples.size() / rate, 1.05);
}

TEST_F(AudioDecoderTest, TruncatedFileGivesTheSoundThatIsThere)
{
    const QString whole = makeTone("tone.mp3", 2.0);
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Half of the bytes from the start keeps the beginning of the stream intact and holds about
    // half of the two seconds, hence the expected 1.0 s with a wide tolerance.
    const QByteArray firstHalf = file.read(file.size() / 2);
    const QString cut = folder.filePath("cut.mp3");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(firstHalf);
    // Writes out what is still buffered before the decoder opens the file by its path.
    out.close();

    const std::vector<float> samples = AudioDecoder::decodeMono16k(cut);

    EXPECT_NEAR(samples.size() / rate, 1.0, 0.1);
}

struct FailureCase {
    const char* name;
    // Lays out the unusable input in the test's folder and returns its path, which need not exist.
    std::function<QString(const QTemporaryDir&)> make;
    MediaError::Kind kind;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class DecodeFailure : public AudioDecoderTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(DecodeFailure, ThrowsMediaErrorOfItsKindWithAMessage)
{
    const QString path = GetParam().make(folder);

    try {
        // Returning normally reaches FAIL(). An exception of another type is not caught here and
        // is reported by GoogleTest as a failure, so the type is checked as well as the kind.
        AudioDecoder::decodeMono16k(path);
        FAIL() << "decoded";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_FALSE(error.message().isEmpty());
        // Only this kind has a fixed text; for the others it is enough that the message is not
        // empty.
        if (GetParam().kind == MediaError::Kind::noAudioTrack) {
            EXPECT_EQ(error.message(), "The file has no audio track.");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeFailure,
    ::testing::Values(
        FailureCase{"video_without_sound",
            [](const QTemporaryDir& folder) {
                MediaFixtures::Video silent;
                silent.size = {160, 90};
                silent.seconds = 0.5;
                silent.withAudio = false;
                const QString path = folder.filePath("silent.mp4");
                EXPECT_TRUE(MediaFixtures::video(path, silent)) << MediaFixtures::lastError().toStdString();
                return path;
            },
            MediaError::Kind::noAudioTrack},
        FailureCase{"not_media",
            [](const QTemporaryDir& folder) {
                // The name ends like an audio file although the content is none, so the decoder
                // cannot pass by judging the extension.
                const QString path = folder.filePath("notes.m4a");
                EXPECT_TRUE(MediaFixtures::notMedia(path));
                return path;
            },
            MediaError::Kind::failed},
        FailureCase{"missing", [](const QTemporaryDir& folder) { return folder.filePath("gone.wav"); },
            MediaError::Kind::failed},
        FailureCase{"folder",
            [](const QTemporaryDir& folder) {
                // A folder named like a sound file: it exists, so a mere check for existence would
                // let it through.
                QDir(folder.path()).mkdir("album.wav");
                return folder.filePath("album.wav");
            },
            MediaError::Kind::failed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioDecoderTest, CancelledTokenThrowsCancellation)
{
    const QString path = makeTone("tone.wav", 1.0);
    std::stop_source stop;
    // Stopping before the call keeps the test free of timing. The file itself is sound, so the
    // only reason to throw is the token, and the error must be a CancellationError, which callers
    // can tell from a failed decoding.
    stop.request_stop();

    EXPECT_THROW(AudioDecoder::decodeMono16k(path, stop.get_token()), CancellationError);
}

} // namespace
