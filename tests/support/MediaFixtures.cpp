#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QString& lastErrorText()
{
    static QString text;
    return text;
}

QString number(double value)
{
    return QString::number(value, 'f', 3);
}

// The ffmpeg options every fixture shares: quiet, no questions, overwrite.
QStringList ffmpegPrelude()
{
    return {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
}

// A lavfi graph: the colours one after the other, with the marker on top.
QString pictureGraph(const MediaFixtures::Video& video)
{
    const QStringList colours = video.colours.isEmpty() ? QStringList{"red"} : video.colours;
    const double share = video.seconds / colours.size();
    const QString size = QString("%1x%2").arg(video.size.width()).arg(video.size.height());
    QStringList parts;
    QString inputs;
    for (int i = 0; i < colours.size(); ++i) {
        parts << QString("color=c=%1:s=%2:r=25:d=%3[c%4]").arg(colours[i], size, number(share)).arg(i);
        inputs += QString("[c%1]").arg(i);
    }
    parts << QString("%1concat=n=%2:v=1:a=0,drawbox=x=0:y=0:w=iw/4:h=ih/4:color=%3:t=fill[out0]")
                 .arg(inputs)
                 .arg(colours.size())
                 .arg(MediaFixtures::markerColour);
    return parts.join(';');
}

} // namespace

bool MediaFixtures::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(30000)) {
        lastErrorText() = program + ": " + process.errorString();
        return false;
    }
    process.waitForFinished(120000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        lastErrorText() = program + " " + arguments.join(' ') + "\n" + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

bool MediaFixtures::tone(const QString& path, double seconds, int frequency)
{
    const QString source = QString("sine=frequency=%1:sample_rate=44100:duration=%2").arg(frequency).arg(number(seconds));
    return run("ffmpeg", ffmpegPrelude() + QStringList{"-f", "lavfi", "-i", source, "-ac", "1", path});
}

bool MediaFixtures::video(const QString& path, const Video& video)
{
    QStringList arguments = ffmpegPrelude() + QStringList{"-f", "lavfi", "-i", pictureGraph(video)};
    if (video.withAudio) {
        const QString tone = QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(number(video.seconds));
        arguments << "-f" << "lavfi" << "-i" << tone << "-ac" << "1";
    }
    arguments << "-pix_fmt" << "yuv420p";
    if (video.rotation == 0)
        return run("ffmpeg", arguments << path);
    // ffmpeg 5.1 turns the "rotate" tag into a display matrix only when it
    // copies a stream, not when it encodes one: encode first, then remux.
    QTemporaryDir scratch;
    const QString encoded = scratch.filePath("encoded." + QFileInfo(path).suffix());
    return run("ffmpeg", arguments << encoded)
        && run("ffmpeg", ffmpegPrelude() + QStringList{"-i", encoded, "-map", "0", "-c", "copy", "-metadata:s:v:0",
                                 QString("rotate=%1").arg(video.rotation), path});
}

bool MediaFixtures::speech(const QString& path, const QString& text)
{
    if (path.endsWith(".wav", Qt::CaseInsensitive))
        return run("espeak-ng", {"-v", "en", "-w", path, text});
    QTemporaryDir scratch;
    const QString wave = scratch.filePath("speech.wav");
    return run("espeak-ng", {"-v", "en", "-w", wave, text})
        && run("ffmpeg", ffmpegPrelude() + QStringList{"-i", wave, path});
}

bool MediaFixtures::notMedia(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        lastErrorText() = path + ": " + file.errorString();
        return false;
    }
    file.write("These are meeting notes, not a recording.\nNothing here decodes as sound or pictures.\n");
    return true;
}

QString MediaFixtures::lastError()
{
    return lastErrorText();
}
