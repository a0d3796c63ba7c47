/*
 * Closes a system descriptor, either early through close or in the destructor, and lists the
 * folder it holds open.
 */
#include "platform/files/FileDescriptor.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

FileDescriptor::~FileDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int FileDescriptor::close()
{
    const int result = ::close(m_descriptor);
    // Cleared even when the close fails, so the destructor can't close a number that may by then
    // belong to another file.
    m_descriptor = -1;
    return result == 0 ? 0 : errno;
}

std::optional<QList<QByteArray>> FileDescriptor::names(int& error) const
{
    if (m_descriptor < 0)
        return std::nullopt;
    // A descriptor of its own: reading a listing moves the descriptor's offset.
    const int own = ::openat(m_descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = own < 0 ? nullptr : ::fdopendir(own);
    if (!listing) {
        error = errno;
        if (own >= 0)
            ::close(own);
        return std::nullopt;
    }
    QList<QByteArray> names;
    for (;;) {
        // readdir answers null both at the end and on an error; only errno, zeroed before each
        // call, tells them apart.
        errno = 0;
        const dirent* found = ::readdir(listing);
        if (!found)
            break;
        const char* name = found->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.append(QByteArray(name));
    }
    // Saved before closedir, which may change errno and also closes own.
    error = errno;
    ::closedir(listing);
    if (error != 0)
        return std::nullopt;
    return names;
}
