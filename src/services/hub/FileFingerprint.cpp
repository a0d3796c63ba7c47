/*
 * Takes a file's size, times and identity from stat or fstat and packs them into one comparable
 * value; a failed call, or anything but a regular file, gives none.
 */
#include "services/hub/FileFingerprint.h"

#include <QFile>

#include <sys/stat.h>

namespace {

qint64 nanoseconds(const timespec& time)
{
    // The seconds are widened before the multiplication, so a 32-bit time_t cannot overflow: 2 s
    // and 5 ns give 2,000,000,005.
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::optional<FileFingerprint> fingerprint(const struct stat& info)
{
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    return FileFingerprint{qint64(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim),
                           quint64(info.st_dev), quint64(info.st_ino)};
}

} // namespace

std::optional<FileFingerprint> FileFingerprint::ofDescriptor(int descriptor)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return std::nullopt;
    return fingerprint(info);
}

std::optional<FileFingerprint> FileFingerprint::ofPath(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return fingerprint(info);
}
