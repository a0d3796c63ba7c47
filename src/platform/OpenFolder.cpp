/*
 * Answers questions about a folder's entries through one directory descriptor that lives as long
 * as the object. If opening fails, the descriptor stays negative, and lookups and listings then
 * give empty answers instead of errors.
 */
#include "platform/OpenFolder.h"

#include "platform/FileName.h"

#include <QFile>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OpenFolder::OpenFolder(const QString& path)
    : m_descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

OpenFolder::~OpenFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

OpenFolder::Entry OpenFolder::entry(const QByteArray& relativePath) const
{
    struct stat info {};
    // Any failure of the lookup counts as none, a denied permission as well as a missing entry.
    if (m_descriptor < 0 || ::fstatat(m_descriptor, relativePath.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Entry::none;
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
    // A descriptor of its own: reading a listing moves the descriptor's offset.
    const int descriptor = m_descriptor < 0 ? -1 : ::openat(m_descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = descriptor < 0 ? nullptr : ::fdopendir(descriptor);
    if (!folder) {
        // fdopendir takes over the descriptor only on success, after which closedir closes it; on
        // failure it must be closed here.
        if (descriptor >= 0)
            ::close(descriptor);
        return listing;
    }
    while (const dirent* found = ::readdir(folder)) {
        const char* name = found->d_name;
        // Skips exactly "." and "..", so names such as ".config" or "..." stay. An empty prefix
        // compares zero bytes and matches every name.
        if ((name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            || std::strncmp(name, prefix.constData(), std::size_t(prefix.size())) != 0)
            continue;
        const QString decoded = FileName::decode(QByteArray(name));
        listing.names.append(decoded);
        // Some file systems do not state the type in the listing; only then is the entry looked
        // up, by its raw bytes rather than the decoded name.
        const bool isFile = found->d_type == DT_UNKNOWN ? entry(QByteArray(name)) == Entry::file : found->d_type == DT_REG;
        if (isFile)
            listing.regularFiles.append(decoded);
    }
    ::closedir(folder);
    // readdir promises no order, so both lists are sorted here.
    listing.names.sort();
    listing.regularFiles.sort();
    return listing;
}

QStringList OpenFolder::names(const QString& path, const QByteArray& prefix)
{
    return OpenFolder(path).list(prefix).names;
}
