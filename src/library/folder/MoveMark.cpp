/*
 * Looks for the marker file itself, without following a symbolic link, and treats doubt as a
 * possible leftover.
 */
#include "library/folder/MoveMark.h"

#include "platform/files/FileName.h"
#include "platform/files/FileSystemCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace LibraryLocation {

MoveMark moveMark(const QString& folder)
{
    struct stat info {};
    if (FileSystemCalls::current().fstatat(
            AT_FDCWD, FileName::encode(folder + '/' + QLatin1String(unfinishedCopyMarker)).constData(), &info,
            AT_SYMLINK_NOFOLLOW)
        == 0)
        return MoveMark::present;
    // Only these two errors prove absence; EACCES, for example, gives unknown, which
    // holdsUnfinishedCopy() reports as true.
    return errno == ENOENT || errno == ENOTDIR ? MoveMark::absent : MoveMark::unknown;
}

bool holdsUnfinishedCopy(const QString& folder)
{
    return moveMark(folder) != MoveMark::absent;
}

} // namespace LibraryLocation
