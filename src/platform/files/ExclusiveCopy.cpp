/*
 * Copies files and links into one receiving folder, which stays open for the object's whole life
 * as the starting point of the relative paths. copyFile and makeLink first let makeFolder create
 * the missing parents, then reach the last one through openFolder and create the entry there. What
 * was created goes into the member lists: syncFolders walks the folders to put them on disk, and
 * undo walks both lists backwards to remove everything. Failures are thrown as FileError, and
 * calling undo is left to the caller.
 */
#include "platform/files/ExclusiveCopy.h"

#include "platform/files/FileDescriptor.h"
#include "platform/files/FileError.h"
#include "platform/files/FileName.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// "Media/a.m4a" gives "Media"; a bare "a.m4a" gives an empty path, which stands for the receiving
// folder itself.
QByteArray parentOf(const QByteArray& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf('/');
    return slash < 0 ? QByteArray() : relativePath.left(slash);
}

QByteArray lastComponent(const QByteArray& relativePath)
{
    return relativePath.mid(relativePath.lastIndexOf('/') + 1);
}

// Writes everything or answers the error: a short write means the next one fails with the reason.
int copyBytes(int from, int to, qint64& copied)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t read = ::read(from, buffer, sizeof buffer);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return errno;
        if (read == 0)
            return 0;
        // One write may take only part of the block: of 65536 bytes read, 40000 may go first and
        // the other 25536 on the next turn.
        for (ssize_t done = 0; done < read;) {
            const ssize_t written = ::write(to, buffer + done, std::size_t(read - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return errno;
            done += written;
        }
        copied += read;
    }
}

} // namespace

ExclusiveCopy::ExclusiveCopy(const QString& folder)
    : m_folder(::open(FileName::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    , m_path(folder)
{
    if (m_folder < 0) {
        const QString why = reason(errno);
        throw FileError(QStringLiteral("The folder “%1” couldn't be opened: %2").arg(folder, why), why);
    }
}

ExclusiveCopy::~ExclusiveCopy()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

void ExclusiveCopy::fail(const QByteArray& relativePath, const QString& action, int error) const
{
    throw FileError(QStringLiteral("“%1” couldn't be %2: %3").arg(FileName::decode(relativePath), action, reason(error)),
                    reason(error));
}

// Opens a folder below the receiving one without following a link on the way.
int ExclusiveCopy::openFolder(const QByteArray& relativePath) const
{
    // Splitting an empty path would give one empty part, which openat refuses. The duplicate lets
    // the caller close the result without closing m_folder.
    if (relativePath.isEmpty())
        return ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0);
    int current = ::fcntl(m_folder, F_DUPFD_CLOEXEC, 0);
    for (const QByteArray& part : relativePath.split('/')) {
        if (current < 0)
            return -1;
        const int next = ::openat(current, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may overwrite errno, and callers report the reason openat gave.
        const int error = errno;
        ::close(current);
        errno = error;
        current = next;
    }
    return current;
}

void ExclusiveCopy::makeFolder(const QByteArray& relativePath, mode_t mode)
{
    if (relativePath.isEmpty() || m_isCreatedFolder.contains(relativePath))
        return;
    // Parents come first, with the default mode 0755, so m_createdFolders lists them before their
    // children. The recursion ends at the empty path or at a folder this copy made.
    makeFolder(parentOf(relativePath));
    const FileDescriptor parent(openFolder(parentOf(relativePath)));
    if (parent.get() < 0)
        fail(relativePath, QStringLiteral("created"), errno);
    // mkdirat fails with EEXIST on a folder that this copy didn't make, so a foreign one is never
    // recorded for undo to remove.
    if (::mkdirat(parent.get(), lastComponent(relativePath).constData(), mode) != 0)
        fail(relativePath, QStringLiteral("created"), errno);
    m_createdFolders.append(relativePath);
    m_isCreatedFolder.insert(relativePath);
}

// Reading starts at the descriptor's current offset, and the descriptor stays the caller's to
// close.
qint64 ExclusiveCopy::copyFile(int sourceDescriptor, const QByteArray& relativePath, mode_t mode)
{
    makeFolder(parentOf(relativePath));
    const FileDescriptor parent(openFolder(parentOf(relativePath)));
    if (parent.get() < 0)
        fail(relativePath, QStringLiteral("copied"), errno);
    FileDescriptor target(::openat(parent.get(), lastComponent(relativePath).constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (target.get() < 0)
        fail(relativePath, QStringLiteral("copied"), errno);
    // Recorded before the first byte is copied, so undo also removes a file whose copy broke off.
    m_createdEntries.append(relativePath);
    qint64 copied = 0;
    int error = copyBytes(sourceDescriptor, target.get(), copied);
    // The copy keeps the time the user's file was last changed.
    struct stat source {};
    if (error == 0 && ::fstat(sourceDescriptor, &source) == 0) {
        // Set after the last write, which would change the modification time again, and before
        // fsync so that the times are synced too.
        const timespec times[2] = {source.st_atim, source.st_mtim};
        if (::futimens(target.get(), times) != 0)
            error = errno;
    }
    // The copy counts only once it is on disk.
    if (error == 0 && ::fsync(target.get()) != 0)
        error = errno;
    // Closed even after an error, but an earlier error is the one reported.
    const int closeError = target.close();
    if (error == 0)
        error = closeError;
    if (error != 0)
        fail(relativePath, QStringLiteral("copied"), error);
    return copied;
}

void ExclusiveCopy::makeLink(const QByteArray& target, const QByteArray& relativePath)
{
    makeFolder(parentOf(relativePath));
    const FileDescriptor parent(openFolder(parentOf(relativePath)));
    if (parent.get() < 0 || ::symlinkat(target.constData(), parent.get(), lastComponent(relativePath).constData()) != 0)
        fail(relativePath, QStringLiteral("copied"), errno);
    m_createdEntries.append(relativePath);
}

void ExclusiveCopy::syncFolders()
{
    for (const QByteArray& folder : m_createdFolders) {
        const FileDescriptor descriptor(openFolder(folder));
        if (descriptor.get() < 0 || ::fsync(descriptor.get()) != 0)
            fail(folder, QStringLiteral("written to disk"), errno);
    }
    if (::fsync(m_folder) != 0) {
        const QString why = reason(errno);
        throw FileError(QStringLiteral("The folder “%1” couldn't be written to disk: %2").arg(m_path, why), why);
    }
}

std::optional<struct stat> ExclusiveCopy::status(const QByteArray& relativePath) const
{
    struct stat info {};
    if (::fstatat(m_folder, relativePath.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return info;
}

void ExclusiveCopy::undo() noexcept
{
    // Files and links go first, because a folder can be removed only when it is empty.
    for (auto it = m_createdEntries.crbegin(); it != m_createdEntries.crend(); ++it) {
        const FileDescriptor parent(openFolder(parentOf(*it)));
        if (parent.get() >= 0)
            ::unlinkat(parent.get(), lastComponent(*it).constData(), 0);
    }
    // Backwards, children come before their parents. AT_REMOVEDIR refuses a folder that still
    // holds something, so entries put there by others survive.
    for (auto it = m_createdFolders.crbegin(); it != m_createdFolders.crend(); ++it) {
        const FileDescriptor parent(openFolder(parentOf(*it)));
        if (parent.get() >= 0)
            ::unlinkat(parent.get(), lastComponent(*it).constData(), AT_REMOVEDIR);
    }
    // With the lists emptied, a second undo does nothing.
    m_createdEntries.clear();
    m_createdFolders.clear();
    m_isCreatedFolder.clear();
}
