/*
 * Moves an entry by renaming it, and falls back to copying, comparing sizes and removing the
 * original when the rename would cross file systems. Both routes first refuse a destination that
 * exists. File system calls report through error codes, which fail() turns into the caller's
 * optional text.
 */
#include "platform/FileMove.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace FileMove {

namespace {

bool fail(QString* error, const std::error_code& code)
{
    // Returns false in either case, so callers can report and leave in one statement.
    if (error)
        *error = QString::fromLocal8Bit(code.message());
    return false;
}

fs::path pathOf(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// The bytes of every regular file below `path`, links not followed.
std::uintmax_t byteCount(const fs::path& path, std::error_code& error)
{
    const fs::file_status status = fs::symlink_status(path, error);
    if (error)
        return 0;
    if (fs::is_regular_file(status))
        return fs::file_size(path, error);
    // Links and other special entries add nothing: a folder with files of 100 and 50 bytes and a
    // link counts 150.
    std::uintmax_t total = 0;
    if (fs::is_directory(status)) {
        for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            if (fs::is_regular_file(it->symlink_status(error)) && !error)
                total += it->file_size(error);
            // A partial sum must not pass for a total, so any error gives 0 and leaves the code
            // set for the caller.
            if (error)
                return 0;
        }
    }
    return total;
}

bool existsItself(const fs::path& path)
{
    std::error_code ignored;
    // Looks at the link itself, so a dangling link counts as existing. A path that cannot be
    // examined also counts, because its type is then not not_found.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

} // namespace

bool move(const QString& source, const QString& destination, QString* error)
{
    const fs::path from = pathOf(source);
    const fs::path to = pathOf(destination);
    if (existsItself(to))
        return fail(error, std::make_error_code(std::errc::file_exists));
    std::error_code code;
    fs::rename(from, to, code);
    if (!code)
        return true;
    // Any other rename error would not be cured by copying, so it is reported as it is.
    if (code != std::errc::cross_device_link)
        return fail(error, code);
    return copyThenRemove(source, destination, error);
}

bool copyThenRemove(const QString& source, const QString& destination, QString* error)
{
    const fs::path from = pathOf(source);
    const fs::path to = pathOf(destination);
    if (existsItself(to))
        return fail(error, std::make_error_code(std::errc::file_exists));
    std::error_code code;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
    bool sizesMatch = false;
    if (!code) {
        const std::uintmax_t copied = byteCount(to, code);
        // Both counts share one error code; the source is counted only if counting the copy
        // succeeded, so the first error is the one reported.
        if (!code)
            sizesMatch = byteCount(from, code) == copied;
    }
    if (code || !sizesMatch) {
        // A separate code keeps a cleanup error from overwriting the cause reported below.
        std::error_code ignored;
        fs::remove_all(to, ignored);
        if (code)
            return fail(error, code);
        if (error)
            *error = QStringLiteral("The copy is not the size of the original.");
        return false;
    }
    // The copy is whole: an original that cannot be removed only stays behind.
    std::error_code ignored;
    fs::remove_all(from, ignored);
    return true;
}

} // namespace FileMove
