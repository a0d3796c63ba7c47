/*
 * Opens a folder once and answers questions about its entries relative to that descriptor, through
 * the replaceable table of system calls. A failed open does not throw: its error is kept, and both
 * the single check and the listing turn it into either absence or an unknown result. The listing
 * falls back on the single check for an entry whose kind the directory read does not give, and one
 * entry left unknown makes the whole listing incomplete.
 */
#include "platform/files/OpenFolder.h"

#include "platform/files/FileName.h"
#include "platform/files/FileSystemCalls.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Members are initialised in the order they are declared, so the open has run by the time
// m_openError reads errno.
OpenFolder::OpenFolder(const QString& path)
    : m_descriptor(FileSystemCalls::current().open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    , m_openError(m_descriptor < 0 ? errno : 0)
{
}

OpenFolder::~OpenFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// A missing entry, or a path through something that is no folder. Anything
// else (EIO, EACCES, ESTALE, EMFILE, ENOMEM, …) says nothing about what is there.
bool OpenFolder::meansNothingThere(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

OpenFolder::Entry OpenFolder::entry(const QByteArray& relativePath) const
{
    if (m_descriptor < 0)
        return meansNothingThere(m_openError) ? Entry::none : Entry::unknown;
    struct stat info {};
    if (FileSystemCalls::current().fstatat(m_descriptor, relativePath.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return meansNothingThere(errno) ? Entry::none : Entry::unknown;
    if (S_ISREG(info.st_mode))
        return Entry::file;
    if (S_ISDIR(info.st_mode))
        return Entry::folder;
    if (S_ISLNK(info.st_mode))
        return Entry::link;
    return Entry::other;
}

OpenFolder::Listing OpenFolder::list(const QByteArray& prefix) const
{
    Listing listing;
    if (m_descriptor < 0) {
        listing.isComplete = meansNothingThere(m_openError);
        return listing;
    }
    // A descriptor of its own: reading a listing moves the descriptor's offset.
    const int descriptor = FileSystemCalls::current().openat(m_descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* folder = descriptor < 0 ? nullptr : ::fdopendir(descriptor);
    if (!folder) {
        if (descriptor >= 0)
            ::close(descriptor);
        return listing;
    }
    bool isComplete = true;
    for (;;) {
        // readdir returns null both at the end and on an error, and entry() below may leave errno
        // set, so it is cleared before each read to tell the two apart.
        errno = 0;
        const dirent* found = FileSystemCalls::current().readdir(folder);
        if (!found) {
            isComplete = isComplete && errno == 0; // the end, or a read that failed
            break;
        }
        const char* name = found->d_name;
        if ((name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            || std::strncmp(name, prefix.constData(), std::size_t(prefix.size())) != 0)
            continue;
        const QString decoded = FileName::decode(QByteArray(name));
        listing.names.append(decoded);
        // Only `file` and `unknown` matter below, so a folder or link whose kind the listing gives
        // is put down as `other`.
        const Entry kind = found->d_type == DT_UNKNOWN ? entry(QByteArray(name))
            : found->d_type == DT_REG                 ? Entry::file
                                                      : Entry::other;
        if (kind == Entry::file)
            listing.regularFiles.append(decoded);
        isComplete = isComplete && kind != Entry::unknown;
    }
    ::closedir(folder);
    listing.names.sort();
    listing.regularFiles.sort();
    listing.isComplete = isComplete;
    return listing;
}

QStringList OpenFolder::names(const QString& path, const QByteArray& prefix)
{
    return OpenFolder(path).list(prefix).names;
}
