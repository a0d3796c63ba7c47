/*
 * Measures the free room on a disk and words the messages about a lack of it. writeFailure ties
 * the parts together: it asks available about the file's folder, then picks either the full-disk
 * sentence or the file's own error. Nothing here keeps state, but writeFailure reads errno, so it
 * must run right after the failed write.
 */
#include "platform/files/DiskSpace.h"

#include "platform/files/FileName.h"

#include <QFileInfo>

#include <sys/statvfs.h>

#include <cerrno>

namespace DiskSpace {

namespace {

// Below this much room a failed write is taken for a full disk: the system's
// own reason is lost when a buffered write fails on its flush.
constexpr qint64 nearlyFullBytes = 1024 * 1024;

} // namespace

QString sizeText(qint64 bytes)
{
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // 84410368 bytes become 82432 KB, then 80.5 MB; the bound on unit keeps larger sizes in TB.
    for (; value >= 1024.0 && unit < 3; ++unit)
        value /= 1024.0;
    QString number = QString::number(value, 'f', 1);
    if (number.endsWith(QStringLiteral(".0")))
        number.chop(2);
    return number + u' ' + QLatin1String(units[unit]);
}

std::optional<qint64> available(const QString& path)
{
    struct statvfs figures {};
    if (statvfs(FileName::encode(path).constData(), &figures) != 0)
        return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4096000.
    return qint64(figures.f_bavail) * qint64(figures.f_frsize);
}

QString fullSentence(const QString& folder)
{
    return QStringLiteral("The disk that holds %1 is full.").arg(folder);
}

QString noRoomSentence(const QString& folder, qint64 needed, qint64 free)
{
    return QStringLiteral("The disk that holds %1 has no room for the file: it needs %2 and %3 are free.")
        .arg(folder, sizeText(needed), sizeText(free));
}

QString writeFailure(const QFileDevice& file)
{
    // Read first, since the calls below may change errno.
    const bool noSpace = errno == ENOSPC;
    const QString folder = QFileInfo(file.fileName()).absolutePath();
    const std::optional<qint64> room = available(folder);
    if (noSpace || (room && *room < nearlyFullBytes))
        return fullSentence(folder);
    return QStringLiteral("The file %1 could not be written: %2.").arg(file.fileName(), file.errorString());
}

} // namespace DiskSpace
