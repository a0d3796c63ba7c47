#include "platform/files/FileMove.h"

#include "platform/files/ExclusiveCopy.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileError.h"
#include "platform/files/FileName.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileMove {

namespace {

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path.left(slash);
}

QByteArray lastComponent(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Makes the folder's new and removed entries durable.
void syncFolder(const QByteArray& folder)
{
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

// Gives `from` the name `to` unless something is there; 0 or the error.
int renameWithoutReplacing(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse to replace: a file is linked under
    // its new name (which fails when the name is taken) and then unlinked.
    struct stat info {};
    if (::fstatat(fromFolder, from, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode)) {
        if (::linkat(fromFolder, from, toFolder, to, 0) != 0)
            return errno;
        ::unlinkat(fromFolder, from, 0);
        return 0;
    }
    // A folder cannot be linked; rename() replaces at most an empty folder.
    if (::fstatat(toFolder, to, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFolder, from, toFolder, to) == 0 ? 0 : errno;
}

// Copies the entry at `source` (links as links) to `relative` in `copy`;
// answers the bytes of the regular files copied. Throws FileError.
qint64 copyTree(const QByteArray& source, const QByteArray& relative, ExclusiveCopy& copy)
{
    struct stat info {};
    if (::lstat(source.constData(), &info) != 0)
        throw FileError(reason(errno));
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(qsizetype(info.st_size) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(source.constData(), target.data(), std::size_t(target.size()));
        if (length < 0)
            throw FileError(reason(errno));
        copy.makeLink(target.left(length), relative);
        return 0;
    }
    if (S_ISREG(info.st_mode)) {
        const FileDescriptor file(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0)
            throw FileError(reason(errno));
        return copy.copyFile(file.get(), relative, info.st_mode & 0777);
    }
    if (!S_ISDIR(info.st_mode))
        throw FileError(QStringLiteral("“%1” is neither a file nor a folder.").arg(FileName::decode(source)));
    copy.makeFolder(relative, info.st_mode & 0777);
    const FileDescriptor folder(::open(source.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    int listingError = errno;
    const auto names = folder.names(listingError);
    if (!names)
        throw FileError(reason(listingError));
    qint64 total = 0;
    for (const QByteArray& name : *names)
        total += copyTree(source + '/' + name, relative + '/' + name, copy);
    return total;
}

// The bytes of every regular file below `path`, links not followed.
std::uintmax_t byteCount(const std::filesystem::path& path, std::error_code& error)
{
    namespace fs = std::filesystem;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error)
        return 0;
    if (fs::is_regular_file(status))
        return fs::file_size(path, error);
    std::uintmax_t total = 0;
    if (fs::is_directory(status)) {
        for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            if (fs::is_regular_file(it->symlink_status(error)) && !error)
                total += it->file_size(error);
            if (error)
                return 0;
        }
    }
    return total;
}

QByteArray temporaryName(const QByteArray& name)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix;
    for (int i = 0; i < 6; ++i)
        suffix.append(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    // The marker of the application's partial files, so a copy cut short is
    // known for what it is.
    return name + ".skimwell-partial-" + suffix;
}

} // namespace

bool move(const QString& source, const QString& destination, QString* error)
{
    const QByteArray from = FileName::encode(source);
    const QByteArray to = FileName::encode(destination);
    const int code = renameWithoutReplacing(AT_FDCWD, from.constData(), AT_FDCWD, to.constData());
    if (code == 0) {
        syncFolder(parentOf(to));
        return true;
    }
    if (code != EXDEV)
        return fail(error, reason(code));
    return copyThenRemove(source, destination, error);
}

bool copyThenRemove(const QString& source, const QString& destination, QString* error)
{
    const QByteArray from = FileName::encode(source);
    const QByteArray to = FileName::encode(destination);
    struct stat info {};
    if (::lstat(to.constData(), &info) == 0)
        return fail(error, reason(EEXIST));
    const QByteArray temporary = temporaryName(lastComponent(to));
    try {
        ExclusiveCopy copy(FileName::decode(parentOf(to)));
        try {
            const qint64 copied = copyTree(from, temporary, copy);
            std::error_code code;
            const std::uintmax_t original = byteCount(std::filesystem::path(from.toStdString()), code);
            if (code)
                throw FileError(QString::fromLocal8Bit(code.message()));
            if (std::uintmax_t(copied) != original)
                throw FileError(QStringLiteral("The copy is not the size of the original."));
            copy.syncFolders();
            if (const int placed = renameWithoutReplacing(copy.descriptor(), temporary.constData(), copy.descriptor(),
                                                          lastComponent(to).constData()))
                throw FileError(reason(placed));
        } catch (const FileError&) {
            copy.undo();
            throw;
        }
        if (::fsync(copy.descriptor()) != 0)
            throw FileError(reason(errno));
    } catch (const FileError& failure) {
        // The copy's temporary name means nothing to the reader.
        return fail(error, failure.reason());
    }
    // The copy is whole and on disk: an original that cannot be removed only stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(from.toStdString()), ignored);
    syncFolder(parentOf(from));
    return true;
}

} // namespace FileMove
