/*
 * Checks what MediaProbe reads from media files: the duration, and one frame scaled to fit a box
 * and turned as the file asks. Videos are generated with known colours and a blue marker in the
 * top-left corner, so a single pixel tells which moment a frame comes from and the corners tell
 * how it was turned. Files that can't be read are expected to give empty optionals, not
 * exceptions. The tests use the blocking calls except for the last one, which awaits the
 * asynchronous forms and checks the thread they resume on.
 */
#include "platform/media/MediaProbe.h"

#include "support/MediaFixtures.h"

#include <QColor>
#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include "support/WaitForTask.h"

#include <gtest/gtest.h>

namespace {

// Colour checks allow for the codec's rounding.
bool near(QColor actual, QColor expected)
{
    // A difference of 39 in a channel passes and 40 doesn't. Pure red, lime and blue differ by 255
    // in two channels, so they can't be mistaken for each other.
    return std::abs(actual.red() - expected.red()) < 40 && std::abs(actual.green() - expected.green()) < 40
        && std::abs(actual.blue() - expected.blue()) < 40;
}

// Where the blue marker ended up: the corner whose colour is blue.
std::string markerCorner(const QImage& image)
{
    // The samples lie two pixels in from each edge: in a 320x180 image the bottom-right one is at
    // (317, 177).
    const int right = image.width() - 3, bottom = image.height() - 3;
    const std::pair<const char*, QPoint> corners[] = {
        {"top-left", {2, 2}}, {"top-right", {right, 2}}, {"bottom-left", {2, bottom}}, {"bottom-right", {right, bottom}}};
    // Collects each corner that matches, so a frame that is blue in two of them gives "top-left
    // and top-right" and fails the comparison with a single corner's name.
    QString found;
    for (const auto& [name, point] : corners) {
        if (near(image.pixelColor(point), Qt::blue))
            found += found.isEmpty() ? name : QString(" and ") + name;
    }
    return found.isEmpty() ? "none" : found.toStdString();
}

std::string sizeText(QSize size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

class MediaProbeTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;

    QString makeVideo(const QString& name, const MediaFixtures::Video& video)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(MediaFixtures::video(path, video)) << MediaFixtures::lastError().toStdString();
        return path;
    }
};

struct AudioCase {
    const char* name;
    double seconds;
};

void PrintTo(const AudioCase& c, std::ostream* out)
{
    *out << c.name;
}

class AudioDuration : public MediaProbeTest, public ::testing::WithParamInterface<AudioCase>
{
};

TEST_P(AudioDuration, IsReadWithinAFewHundredthsAndHasNoFrame)
{
    const QString path = folder.filePath(GetParam().name);
    ASSERT_TRUE(MediaFixtures::tone(path, GetParam().seconds)) << MediaFixtures::lastError().toStdString();

    const auto seconds = MediaProbe::readDurationSeconds(path);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, GetParam().seconds, 0.06);
    EXPECT_FALSE(MediaProbe::readFrame(path, 1.0, {320, 320}).has_value());
}

// GoogleTest allows just letters, digits and underscores in test names, so "talk.final.m4a", which
// is also the file's name, becomes "talk_final_m4a".
INSTANTIATE_TEST_SUITE_P(Formats, AudioDuration,
    ::testing::Values(AudioCase{"talk.final.m4a", 2.5}, AudioCase{"tone.mp3", 3.0}, AudioCase{"tone.wav", 1.0},
        AudioCase{"tone.ogg", 1.5}),
    [](const auto& info) { return QString(info.param.name).replace('.', '_').toStdString(); });

// `coded` is the size before rotation, `expected` the size after turning and fitting. 640x360
// turned by 90 becomes 360x640, and halving that to a height of 320 gives 180x320. 1280x200 is
// scaled by 0.25 to 320x50, while 160x120 already fits and isn't enlarged.
struct SizeCase {
    const char* name;
    QSize coded;
    int rotation;
    QSize expected;
    const char* marker;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ThumbnailShape : public MediaProbeTest, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P(ThumbnailShape, FitsTheBoxKeepsTheAspectAndIsShownAsTheFileAsks)
{
    MediaFixtures::Video video;
    video.size = GetParam().coded;
    video.rotation = GetParam().rotation;
    const QString path = makeVideo("clip.mp4", video);

    const auto frame = MediaProbe::readFrame(path, MediaProbe::thumbnailTime, MediaProbe::thumbnailBounds);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(sizeText(frame->size()), sizeText(GetParam().expected));
    // The size can't tell a turn of 90 from one of 270, as both give 180x320. The marker can: it
    // lands bottom-left for 90 and top-right for 270.
    EXPECT_EQ(markerCorner(*frame), GetParam().marker);
}

// Rotations as ffprobe reports them (counterclockwise); where the marker of
// the top-left corner lands is where ffmpeg's own player shows it.
INSTANTIATE_TEST_SUITE_P(Videos, ThumbnailShape,
    ::testing::Values(SizeCase{"Landscape", {640, 360}, 0, {320, 180}, "top-left"},
        SizeCase{"Portrait", {360, 640}, 0, {180, 320}, "top-left"},
        SizeCase{"SmallStaysSmall", {160, 120}, 0, {160, 120}, "top-left"},
        SizeCase{"Wide", {1280, 200}, 0, {320, 50}, "top-left"},
        SizeCase{"QuarterTurnCounterclockwise", {640, 360}, 90, {180, 320}, "bottom-left"},
        SizeCase{"QuarterTurnClockwise", {640, 360}, 270, {180, 320}, "top-right"},
        SizeCase{"HalfTurn", {640, 360}, 180, {320, 180}, "bottom-right"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike in the table above, the expected corner comes from ffmpeg itself, so a wrong idea of
// which way the angle counts can't hide in both the code and its table.
TEST_F(MediaProbeTest, RotatedFrameMatchesWhatFfmpegShows)
{
    MediaFixtures::Video video;
    video.rotation = 90;
    const QString path = makeVideo("turned.mp4", video);
    const QString reference = folder.filePath("reference.png");
    // ffmpeg applies the display matrix itself when it decodes.
    ASSERT_TRUE(MediaFixtures::run("ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-ss", "1", "-i",
                                                 path, "-frames:v", "1", "-vf", "scale=180:320", reference}))
        << MediaFixtures::lastError().toStdString();

    const auto frame = MediaProbe::readFrame(path, 1.0, {320, 320});
    ASSERT_TRUE(frame.has_value());
    const QImage expected(reference);
    ASSERT_EQ(sizeText(frame->size()), sizeText(expected.size()));
    EXPECT_EQ(markerCorner(*frame), markerCorner(expected));
}

TEST_F(MediaProbeTest, FrameIsTheFirstAtOrAfterOneSecond)
{
    MediaFixtures::Video video;
    video.seconds = 2.0;
    video.colours = {"red", "lime"}; // lime from 1.0 s on
    const QString path = makeVideo("change.mp4", video);

    const auto frame = MediaProbe::readFrame(path, 1.0, {320, 320});
    ASSERT_TRUE(frame.has_value());
    // The point (300, 150) lies inside the 320x180 frame and far from the marker, so it shows the
    // video's colour at that moment.
    EXPECT_TRUE(near(frame->pixelColor(300, 150), QColor(0, 255, 0))) << frame->pixelColor(300, 150).name().toStdString();

    // The earlier time must give the first colour; otherwise a reader that ignored its time
    // argument and returned a late frame would pass.
    const auto early = MediaProbe::readFrame(path, 0.5, {320, 320});
    ASSERT_TRUE(early.has_value());
    EXPECT_TRUE(near(early->pixelColor(300, 150), Qt::red));
}

TEST_F(MediaProbeTest, VideoShorterThanTheFrameTimeGivesItsLastFrame)
{
    MediaFixtures::Video video;
    video.seconds = 0.6;
    video.colours = {"red", "lime"}; // lime at the end
    const QString path = makeVideo("short.mp4", video);

    // A 0.6 s video has no frame at or after 1.0 s, so its last one is expected instead of an
    // empty result. Lime rather than red shows that it isn't the first.
    const auto frame = MediaProbe::readFrame(path, 1.0, {320, 320});
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(sizeText(frame->size()), "320x180");
    EXPECT_TRUE(near(frame->pixelColor(300, 150), QColor(0, 255, 0)));
}

TEST_F(MediaProbeTest, VideoWithoutSoundHasDurationAndFrame)
{
    MediaFixtures::Video video;
    video.withAudio = false;
    video.seconds = 3.0;
    const QString path = makeVideo("silent.mkv", video);

    const auto seconds = MediaProbe::readDurationSeconds(path);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 3.0, 0.1);
    EXPECT_TRUE(MediaProbe::readFrame(path, 1.0, {320, 320}).has_value());
}

TEST_F(MediaProbeTest, CoverArtOfAnAudioFileIsNoVideo)
{
    const QString tone = folder.filePath("tone.wav");
    const QString cover = folder.filePath("cover.png");
    const QString song = folder.filePath("song.mp3");
    ASSERT_TRUE(MediaFixtures::tone(tone, 1.0));
    QImage(64, 64, QImage::Format_RGB32).save(cover);
    // Cover art is stored as a video stream. The attached_pic flag marks it as a picture that
    // belongs to the song, and readFrame has to pass over such a stream rather than take it for a
    // video.
    ASSERT_TRUE(MediaFixtures::run("ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", tone, "-i",
                                                 cover, "-map", "0", "-map", "1", "-c:v", "png", "-disposition:v",
                                                 "attached_pic", song}))
        << MediaFixtures::lastError().toStdString();

    EXPECT_TRUE(MediaProbe::readDurationSeconds(song).has_value());
    EXPECT_FALSE(MediaProbe::readFrame(song, 1.0, {320, 320}).has_value());
}

struct UnreadableCase {
    const char* name;
    const char* file;
    // A plain function pointer, so the recipes can't capture anything. They return void, which the
    // ASSERT macros used in some of them require.
    void (*make)(const QString& path);
};

void PrintTo(const UnreadableCase& c, std::ostream* out)
{
    *out << c.name;
}

class Unreadable : public MediaProbeTest, public ::testing::WithParamInterface<UnreadableCase>
{
};

TEST_P(Unreadable, GivesNoDurationAndNoFrame)
{
    const QString path = folder.filePath(GetParam().file);
    GetParam().make(path);

    EXPECT_FALSE(MediaProbe::readDurationSeconds(path).has_value());
    EXPECT_FALSE(MediaProbe::readFrame(path, 1.0, {320, 320}).has_value());
}

void writeText(const QString& path)
{
    ASSERT_TRUE(MediaFixtures::notMedia(path));
}

// The first third of a video whose index sits at its end.
void writeTruncatedVideo(const QString& path)
{
    const QString whole = path + ".whole.mp4";
    MediaFixtures::Video video;
    ASSERT_TRUE(MediaFixtures::video(whole, video)) << MediaFixtures::lastError().toStdString();
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // `cut` is flushed and closed when it is destroyed on return, before the test probes the file.
    cut.write(source.read(source.size() / 3));
}

// "Empty" leaves a file of zero bytes, since opening for writing creates it. "Missing" creates
// nothing, and "Folder" makes a directory with a video's name.
INSTANTIATE_TEST_SUITE_P(Files, Unreadable,
    ::testing::Values(UnreadableCase{"Text", "notes.txt", writeText},
        UnreadableCase{"TextNamedLikeVideo", "notes.mp4", writeText},
        UnreadableCase{"TextNamedLikeAudio", "notes.m4a", writeText},
        UnreadableCase{"Empty", "empty.mp3", [](const QString& p) { QFile(p).open(QIODevice::WriteOnly); }},
        UnreadableCase{"Missing", "missing.mp4", [](const QString&) {}},
        UnreadableCase{"Folder", "folder.mp4", [](const QString& p) { QDir().mkpath(p); }},
        UnreadableCase{"TruncatedVideo", "cut.mp4", writeTruncatedVideo}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaProbeTest, NameThatLooksLikeAProtocolIsReadAsAFile)
{
    // As a file name this is a 1 s tone; as FFmpeg's concat protocol it
    // would be the 3 s tone in "long.wav".
    ASSERT_TRUE(MediaFixtures::tone(folder.filePath("concat:long.wav"), 1.0));
    ASSERT_TRUE(MediaFixtures::tone(folder.filePath("long.wav"), 3.0));
    // The name has to be relative, because with the folder's path in front it would no longer
    // start with "concat:". So the current directory of the whole process is changed for this one
    // call.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const auto seconds = MediaProbe::readDurationSeconds("concat:long.wav");
    // Restored before the assertions, because a failed ASSERT returns at once and would leave
    // later tests in a folder that has been deleted.
    QDir::setCurrent(previous);

    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 1.0, 0.06);
}

TEST_F(MediaProbeTest, AsyncFormsAnswerOnTheMainThread)
{
    const QString path = makeVideo("clip.mp4", MediaFixtures::Video{});
    QThread* answeredOn = nullptr;
    // This coroutine captures by reference, and its captures live in the lambda object, not in the
    // coroutine's frame. The named variable keeps that object alive until the task has finished.
    auto check = [&]() -> QCoro::Task<std::pair<std::optional<double>, std::optional<QImage>>> {
        auto seconds = co_await MediaProbe::durationSeconds(path);
        auto frame = co_await MediaProbe::thumbnail(path);
        // Recorded after both awaits, so it is the thread on which the second one resumed.
        answeredOn = QThread::currentThread();
        co_return std::pair(seconds, frame);
    };
    const auto [seconds, frame] = waitForTask(check());
    EXPECT_EQ(answeredOn, QThread::currentThread());
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 2.0, 0.1);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(sizeText(frame->size()), "320x180");
}

} // namespace
