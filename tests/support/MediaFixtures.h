#pragma once

// Real media files made at test time with Debian's tools (ffmpeg, espeak-ng),
// run through QProcess with fixed argument lists (never a shell).
//
// Usage:
//   QTemporaryDir folder;
//   const QString talk = folder.filePath("talk.m4a");
//   ASSERT_TRUE(MediaFixtures::tone(talk, 2.5)) << MediaFixtures::lastError();
//
//   MediaFixtures::Video portrait;
//   portrait.size = {640, 360};
//   portrait.rotation = 90;            // shown turned a quarter counterclockwise
//   ASSERT_TRUE(MediaFixtures::video(folder.filePath("clip.mp4"), portrait));
//
// The file name's extension picks the container and its default codecs
// (.m4a AAC, .mp3 MP3, .wav PCM, .mp4 H.264 + AAC, .mkv, .webm, ...). Each
// function blocks until the tool has finished, answers whether the file was
// made, and keeps the tool's error output for lastError(). Test code only.

#include <QSize>
#include <QString>
#include <QStringList>

class MediaFixtures
{
public:
    struct Video {
        /// Coded frame size in pixels (even numbers for the usual codecs).
        QSize size{640, 360};
        double seconds = 2.0;
        /// A 440 Hz tone as a second stream, as long as the picture.
        bool withAudio = true;
        /// Display-matrix rotation in degrees counterclockwise (0, 90, 180,
        /// 270), as ffprobe reports it; players then show the picture turned.
        int rotation = 0;
        /// Background colours, each for an equal share of the duration, in
        /// order (ffmpeg colour names such as "red", "green", "0x336699").
        QStringList colours{"red"};
    };

    /// The picture of every video: the background colour, and a blue marker
    /// filling the top-left quarter of each side (a 640x360 frame has the
    /// marker at x 0..159, y 0..89), so that orientation can be checked.
    static constexpr const char* markerColour = "blue";

    /// A sine tone (440 Hz unless told) of `seconds`, mono 44.1 kHz.
    static bool tone(const QString& path, double seconds, int frequency = 440);

    /// A test video as described by `video`.
    static bool video(const QString& path, const Video& video);

    /// `text` spoken by espeak-ng (English); converted with ffmpeg when the
    /// extension is not .wav.
    static bool speech(const QString& path, const QString& text);

    /// A file that no media reader accepts (plain text), under any name.
    static bool notMedia(const QString& path);

    /// The error output of the last tool that failed, or why nothing ran.
    static QString lastError();

    /// Runs `program` with `arguments` to completion; true on exit status 0.
    static bool run(const QString& program, const QStringList& arguments);
};
