/*
 * Exports the sound of small generated videos to an M4A file and checks the result by reading it
 * back, both packet by packet through FFmpeg and as decoded samples. The fixture keeps sources in
 * a temporary folder and gives the export its own subfolder, so a listing of that subfolder shows
 * what an export left behind. Parameterised suites cover codecs that are copied or re-encoded,
 * sources that fail, cancellation on both routes, and the query for an audio track. Their tables
 * hold recipes rather than files, since a source needs the running test's folder.
 */
#include "platform/media/AudioTrackExport.h"

#include "platform/media/AudioDecoder.h"
#include "platform/media/FfmpegHandles.h"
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

constexpr double clipSeconds = 1.0;

// What a file's first audio stream holds, packet by packet, read with
// FFmpeg directly.
struct AudioPackets {
    AVCodecID codec = AV_CODEC_ID_NONE;
    std::vector<QByteArray> packets;
};

// A file that can't be opened or has no audio stream gives AV_CODEC_ID_NONE and an empty list, so
// a broken export shows up as a codec mismatch in the caller.
AudioPackets audioPackets(const QString& path)
{
    AudioPackets result;
    const ffmpeg::FormatContext input = ffmpeg::openLocalInput(path);
    if (!input)
        return result;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return result;
    result.codec = input->streams[index]->codecpar->codec_id;
    // One packet serves the whole loop. av_read_frame gives it a new reference on each pass, so
    // the bytes are copied into a QByteArray first and the reference is then dropped, for packets
    // of other streams too.
    const ffmpeg::Packet packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index)
            result.packets.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
        av_packet_unref(packet.get());
    }
    return result;
}

double rms(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0;
    // The 0.0 start value makes the sum a double; with an integer 0 each partial sum would be cut
    // to a whole number. The check above keeps an empty list from dividing zero by zero.
    return std::sqrt(std::inner_product(samples.begin(), samples.end(), samples.begin(), 0.0) / samples.size());
}

QStringList entriesOf(const QString& folder)
{
    // Hidden and system entries are included so that a temporary file left beside the destination
    // is also caught, even if its name starts with a dot.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class AudioTrackExportTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    // Uses `folder` in its initialiser, so it must stay declared after it. Only the path is set
    // here; SetUp creates the directory.
    QString out = folder.filePath("out");

    void SetUp() override { ASSERT_TRUE(QDir(folder.path()).mkdir("out")); }

    // A short H.264 + AAC video with a 440 Hz tone.
    QString makeClip(bool withAudio = true)
    {
        MediaFixtures::Video video;
        video.size = {160, 90};
        video.seconds = clipSeconds;
        video.withAudio = withAudio;
        const QString path = folder.filePath(withAudio ? "clip.mp4" : "silent.mp4");
        EXPECT_TRUE(MediaFixtures::video(path, video)) << MediaFixtures::lastError().toStdString();
        return path;
    }

    // The clip with its picture copied and its sound re-encoded by `audio`.
    QString remux(const QString& clip, const QString& name, const QStringList& audio)
    {
        const QString path = folder.filePath(name);
        // The order matters to ffmpeg: options after the input apply to the output, so those in
        // `audio` have to come before the output path. -map 0 keeps all streams, and -nostdin and
        // -y stop ffmpeg from waiting for an answer.
        const QStringList arguments = QStringList{"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", clip,
                                          "-map", "0", "-c:v", "copy"}
            + audio + QStringList{path};
        EXPECT_TRUE(MediaFixtures::run("ffmpeg", arguments)) << MediaFixtures::lastError().toStdString();
        return path;
    }
};

// One source and what its export should be. `file` is used only when `audio` isn't empty, and its
// extension picks the container. `copied` says that the packets should be the source's own, byte
// for byte.
struct ExportCase {
    const char* name;
    const char* file;
    QStringList audio; ///< ffmpeg options for the sound; empty: the clip itself
    AVCodecID exported;
    bool copied;
};

void PrintTo(const ExportCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExportedTrack : public AudioTrackExportTest, public ::testing::WithParamInterface<ExportCase>
{
};

TEST_P(ExportedTrack, IsAnM4aOfTheSameSoundAndLength)
{
    const ExportCase& c = GetParam();
    const QString clip = makeClip();
    const QString source = c.audio.isEmpty() ? clip : remux(clip, c.file, c.audio);
    const QString destination = QDir(out).filePath("sound.m4a");

    AudioTrackExport::exportToM4a(source, destination);

    EXPECT_EQ(entriesOf(out), QStringList{"sound.m4a"});
    const AudioPackets exported = audioPackets(destination);
    EXPECT_EQ(exported.codec, c.exported) << avcodec_get_name(exported.codec);
    if (c.copied) {
        // Comparing inside EXPECT_TRUE keeps a failure to one short message; EXPECT_EQ would print
        // the packets' bytes.
        EXPECT_TRUE(exported.packets == audioPackets(source).packets) << "the packets were not copied as they were";
    }
    // Matroska keeps no note of a codec's priming samples, so its sound can
    // run some 40 ms longer than the picture; the export keeps them.
    const auto seconds = MediaProbe::readDurationSeconds(destination);
    const auto sourceSeconds = MediaProbe::readDurationSeconds(source);
    ASSERT_TRUE(seconds.has_value());
    ASSERT_TRUE(sourceSeconds.has_value());
    EXPECT_NEAR(*seconds, *sourceSeconds, 0.05);
    // The allowance leaves room for the 40 ms of priming: an export of 1.04 s passes, one of 1.06
    // s doesn't.
    EXPECT_NEAR(*seconds, clipSeconds, 0.05);
    const std::vector<float> samples = AudioDecoder::decodeMono16k(destination);
    EXPECT_NEAR(double(samples.size()), double(AudioDecoder::decodeMono16k(source).size()), 0.005 * AudioDecoder::sampleRate);
    // A sine's RMS is its peak divided by the square root of 2, here 0.125 / 1.414 = 0.088, so
    // about 0.078 to 0.098 passes. Silence, or a tone at twice the level (0.177), falls outside.
    EXPECT_NEAR(rms(samples), 0.125 / std::sqrt(2.0), 0.01); // the tone, at its level
}

// AAC and ALAC keep their codec, and the others become AAC. The PCM case feeds channel 0 to both
// stereo channels, so a mono mix that averages them gives the tone back at its level, while one
// that sums them would double it. Each case's name becomes part of a test name, so it must be
// unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, ExportedTrack,
    ::testing::Values(ExportCase{"mp4_aac", "clip.mp4", {}, AV_CODEC_ID_AAC, true},
        ExportCase{"mkv_aac", "aac.mkv", {"-c:a", "copy"}, AV_CODEC_ID_AAC, true},
        // ADTS headers are taken off the packets on the way into MP4.
        ExportCase{"ts_aac_adts", "clip.ts", {"-c:a", "copy"}, AV_CODEC_ID_AAC, false},
        ExportCase{"mov_alac", "alac.mov", {"-c:a", "alac"}, AV_CODEC_ID_ALAC, true},
        ExportCase{"mkv_pcm_stereo_48k", "pcm.mkv", {"-c:a", "pcm_s16le", "-af", "pan=stereo|c0=c0|c1=c0", "-ar", "48000"},
            AV_CODEC_ID_AAC, false},
        ExportCase{"mkv_opus", "opus.mkv", {"-c:a", "libopus"}, AV_CODEC_ID_AAC, false},
        ExportCase{"mkv_vorbis", "vorbis.mkv", {"-c:a", "libvorbis"}, AV_CODEC_ID_AAC, false},
        ExportCase{"mkv_mp3", "mp3.mkv", {"-c:a", "libmp3lame"}, AV_CODEC_ID_AAC, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    // Takes the base fixture because the derived one isn't declared yet. The recipes cast it to
    // FailedExport, which holds because the test passes itself.
    std::function<QString(AudioTrackExportTest&)> make;
    MediaError::Kind kind;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

// The fixture's members are protected and the recipes are lambdas outside the class, so makeClip
// and a path helper are made public here.
class FailedExport : public AudioTrackExportTest, public ::testing::WithParamInterface<FailureCase>
{
public:
    using AudioTrackExportTest::makeClip;
    QString path(const QString& name) const { return folder.filePath(name); }
};

TEST_P(FailedExport, ThrowsItsKindAndLeavesNoFile)
{
    const QString source = GetParam().make(*this);

    try {
        AudioTrackExport::exportToM4a(source, QDir(out).filePath("sound.m4a"));
        // Reached only if nothing was thrown. An exception of another type passes the catch below,
        // and GoogleTest reports it as a failure.
        FAIL() << "exported";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_FALSE(error.message().isEmpty());
    }
    EXPECT_EQ(entriesOf(out), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Sources, FailedExport,
    ::testing::Values(
        FailureCase{"video_without_sound", [](AudioTrackExportTest& t) { return static_cast<FailedExport&>(t).makeClip(false); },
            MediaError::Kind::noAudioTrack},
        FailureCase{"not_media",
            [](AudioTrackExportTest& t) {
                const QString path = static_cast<FailedExport&>(t).path("notes.mp4");
                EXPECT_TRUE(MediaFixtures::notMedia(path));
                return path;
            },
            MediaError::Kind::failed},
        FailureCase{"missing", [](AudioTrackExportTest& t) { return static_cast<FailedExport&>(t).path("gone.mp4"); },
            MediaError::Kind::failed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioTrackExportTest, NoAudioTrackSaysSo)
{
    const QString silent = makeClip(false);

    try {
        AudioTrackExport::exportToM4a(silent, QDir(out).filePath("sound.m4a"));
        FAIL() << "exported";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), "The file has no audio track.");
    }
}

TEST_F(AudioTrackExportTest, MissingDestinationFolderFails)
{
    const QString clip = makeClip();

    try {
        AudioTrackExport::exportToM4a(clip, folder.filePath("nowhere/sound.m4a"));
        FAIL() << "exported";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.kind(), MediaError::Kind::failed);
        EXPECT_TRUE(error.message().startsWith("The audio could not be saved")) << error.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("nowhere")));
}

class CancelledExport : public AudioTrackExportTest, public ::testing::WithParamInterface<bool>
{
};

// Cancellation comes after the file has been started, so this also shows
// that the started file is removed.
TEST_P(CancelledExport, ThrowsCancellationAndLeavesNoFile)
{
    const bool transcoded = GetParam();
    const QString clip = makeClip();
    // As in the table of sources above, AAC is copied and PCM is re-encoded, so the two parameter
    // values take the two routes.
    const QString source = transcoded ? remux(clip, "pcm.mkv", {"-c:a", "pcm_s16le"}) : clip;
    std::stop_source stop;
    // The stop is requested before the export begins, so the outcome doesn't depend on how fast it
    // runs.
    stop.request_stop();

    EXPECT_THROW(AudioTrackExport::exportToM4a(source, QDir(out).filePath("sound.m4a"), stop.get_token()), CancellationError);
    EXPECT_EQ(entriesOf(out), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Paths, CancelledExport, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "transcoded" : "copied"; });

TEST_F(AudioTrackExportTest, ExistingDestinationIsReplacedOnlyBySuccess)
{
    const QString destination = QDir(out).filePath("sound.m4a");
    QFile old(destination);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier export");
    // Closing flushes the text to disk and lets the same QFile be opened again for reading after
    // the failed export.
    old.close();
    const QString notes = folder.filePath("notes.mkv");
    ASSERT_TRUE(MediaFixtures::notMedia(notes));

    EXPECT_THROW(AudioTrackExport::exportToM4a(notes, destination), MediaError);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "earlier export");
    old.close();

    AudioTrackExport::exportToM4a(makeClip(), destination);
    // The old text would give AV_CODEC_ID_NONE here, so AAC shows that it was replaced.
    EXPECT_EQ(audioPackets(destination).codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(entriesOf(out), QStringList{"sound.m4a"});
}

struct TrackCase {
    const char* name;
    std::function<QString(AudioTrackExportTest&)> make;
    bool hasAudio;
};

void PrintTo(const TrackCase& c, std::ostream* out)
{
    *out << c.name;
}

class AudioTrackPresence : public AudioTrackExportTest, public ::testing::WithParamInterface<TrackCase>
{
public:
    using AudioTrackExportTest::makeClip;
    QString path(const QString& name) const { return folder.filePath(name); }
};

TEST_P(AudioTrackPresence, IsReported)
{
    // No exception is expected for a file that is missing or isn't media: hasAudioTrack answers
    // false where exportToM4a throws.
    EXPECT_EQ(AudioTrackExport::hasAudioTrack(GetParam().make(*this)), GetParam().hasAudio);
}

INSTANTIATE_TEST_SUITE_P(Files, AudioTrackPresence,
    ::testing::Values(
        TrackCase{"video_with_sound", [](AudioTrackExportTest& t) { return static_cast<AudioTrackPresence&>(t).makeClip(true); }, true},
        TrackCase{"video_without_sound", [](AudioTrackExportTest& t) { return static_cast<AudioTrackPresence&>(t).makeClip(false); },
            false},
        TrackCase{"audio_file",
            [](AudioTrackExportTest& t) {
                const QString path = static_cast<AudioTrackPresence&>(t).path("tone.m4a");
                EXPECT_TRUE(MediaFixtures::tone(path, 0.5)) << MediaFixtures::lastError().toStdString();
                return path;
            },
            true},
        TrackCase{"not_media",
            [](AudioTrackExportTest& t) {
                const QString path = static_cast<AudioTrackPresence&>(t).path("notes.mp4");
                EXPECT_TRUE(MediaFixtures::notMedia(path));
                return path;
            },
            false},
        TrackCase{"missing", [](AudioTrackExportTest& t) { return static_cast<AudioTrackPresence&>(t).path("gone.mp4"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
