/*
 * Builds the argument lists for yt-dlp's version, update, audio and caption runs. The order of the
 * --print options sets the order of the lines that YtDlpDownloader later reads from standard
 * output.
 */
#include "services/download/YtDlpCommand.h"

#include <QDir>

namespace {

QString joined(const QString& folder, const char* name)
{
    return QDir(folder).filePath(QString::fromLatin1(name));
}

} // namespace

namespace YtDlpCommand {

QStringList version()
{
    return {QStringLiteral("--version")};
}

QStringList updateTo(YtDlpChannel channel)
{
    return {QStringLiteral("--update-to"), rawValue(channel)};
}

QStringList downloadAudio(const QString& folder, const QString& url)
{
    // --print alone would make yt-dlp simulate and stay quiet, so --no-simulate restores the
    // download and --progress the progress output. --newline puts each progress update on its own
    // line, which a line handler needs. The after_move path is printed once the file has its final
    // place, hence after the other values.
    return {
        QStringLiteral("--no-playlist"),
        QStringLiteral("--newline"),
        QStringLiteral("--progress"),
        QStringLiteral("--no-simulate"),
        QStringLiteral("--print"), QStringLiteral("title"),
        QStringLiteral("--print"), QStringLiteral("duration"),
        QStringLiteral("--print"), QStringLiteral("thumbnail"),
        QStringLiteral("--print"), QStringLiteral("id"),
        QStringLiteral("--print"), QStringLiteral("after_move:filepath"),
        QStringLiteral("-f"), QStringLiteral("bestaudio[ext=m4a]/bestaudio"),
        QStringLiteral("--fixup"), QStringLiteral("never"),
        QStringLiteral("-o"), joined(folder, audioOutputTemplate),
        url,
    };
}

QStringList fetchCaptions(const QString& folder, const QString& url)
{
    // "en.*" is a pattern: it takes "en" as well as variants such as "en-US", so one run can write
    // several files, from which the downloader picks one.
    return {
        QStringLiteral("--no-playlist"),
        QStringLiteral("--no-simulate"),
        QStringLiteral("--skip-download"),
        QStringLiteral("--write-subs"),
        QStringLiteral("--write-auto-subs"),
        QStringLiteral("--sub-langs"), QStringLiteral("en.*"),
        QStringLiteral("--sub-format"), QStringLiteral("json3"),
        QStringLiteral("--print"), QStringLiteral("title"),
        QStringLiteral("--print"), QStringLiteral("duration"),
        QStringLiteral("--print"), QStringLiteral("thumbnail"),
        QStringLiteral("--print"), QStringLiteral("id"),
        QStringLiteral("-o"), joined(folder, captionOutputTemplate),
        url,
    };
}

} // namespace YtDlpCommand
