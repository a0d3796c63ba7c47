/*
 * Routes folder calls through static functions that consult a list of rules, then fail with a
 * rule's error or pass the call to the system. Each rule holds its own counter, which decides when
 * it fires. The functions receive no object, so they reach the rules through one static pointer; a
 * mutex guards rules and counters.
 */
#include "support/FolderFaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <string_view>

#include <fcntl.h>

#include <unistd.h>

FolderFaults* FolderFaults::active = nullptr;

namespace {

QByteArray realPath(const QString& path)
{
    // The canonical path is empty when nothing exists there; the cleaned path then stands in.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return QFile::encodeName(canonical.isEmpty() ? QDir::cleanPath(path) : canonical);
}

// The folder a descriptor holds, as the kernel names it.
QByteArray pathOf(int descriptor)
{
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
    const ssize_t size = ::readlink(link.constData(), target, sizeof target);
    return size > 0 ? QByteArray(target, size) : QByteArray();
}

QByteArray joined(int folder, const char* path)
{
    if (path[0] == '/')
        return QByteArray(path);
    const QByteArray base = folder == AT_FDCWD ? QFile::encodeName(QDir::currentPath()) : pathOf(folder);
    // Opening "." gives the folder's bare path, so that it can equal a rule's path.
    return std::string_view(path) == "." ? base : base + '/' + path;
}

bool isBelow(const QByteArray& path, const QByteArray& folder)
{
    // The added slash keeps "/a/bc" from counting as below "/a"; the folder itself does not count
    // either.
    return path.startsWith(folder + '/');
}

} // namespace

FolderFaults::FolderFaults()
    : m_calls{.open = &FolderFaults::open,
              .openat = &FolderFaults::openat,
              .fstatat = &FolderFaults::fstatat,
              .readdir = &FolderFaults::readdir}
{
    // Set before the table is in use, since its functions dereference it; the destructor undoes
    // both in reverse.
    active = this;
    FileSystemCalls::use(&m_calls);
}

FolderFaults::~FolderFaults()
{
    FileSystemCalls::use(nullptr);
    active = nullptr;
}

void FolderFaults::failOpen(const QString& path, int error, int nth)
{
    add(Call::open, path, error, nth);
}

void FolderFaults::failChecks(const QString& folder, int error, int every)
{
    add(Call::check, folder, error, every);
}

void FolderFaults::cutListing(const QString& folder, int error, int entries)
{
    add(Call::read, folder, error, entries);
}

void FolderFaults::add(Call call, const QString& path, int error, int nth)
{
    const std::lock_guard lock(m_mutex);
    m_rules.append({call, realPath(path), error, nth, 0});
}

int FolderFaults::fault(Call call, const QByteArray& path)
{
    const std::lock_guard lock(m_mutex);
    for (Rule& rule : m_rules) {
        if (rule.call != call)
            continue;
        switch (call) {
        case Call::open:
            // With nth 2 the first matching open passes, the second fails and later ones pass.
            if (path == rule.path && (++rule.count == rule.nth || rule.nth == 0))
                return rule.error;
            break;
        case Call::check:
            // With nth 3, matching checks 3, 6 and 9 fail; nth is the divisor, so it must not be
            // 0.
            if (isBelow(path, rule.path) && ++rule.count % rule.nth == 0)
                return rule.error;
            break;
        // With nth 2, counts 0 and 1 pass and the third readdir fails, as do later ones until
        // openat resets the count.
        case Call::read:
            // Counted per listing: each opening of the folder starts again.
            if (path == rule.path && rule.count++ >= rule.nth)
                return rule.error;
            break;
        }
    }
    return 0;
}

int FolderFaults::open(const char* path, int flags)
{
    const QByteArray full = joined(AT_FDCWD, path);
    if (const int error = active->fault(Call::open, full)) {
        errno = error;
        return -1;
    }
    return FileSystemCalls::system().open(path, flags);
}

int FolderFaults::openat(int folder, const char* path, int flags)
{
    // A listing opens the folder anew; its count of names starts again.
    const int descriptor = FileSystemCalls::system().openat(folder, path, flags);
    // The descriptor's path has its links resolved, as the rules' paths have, so the two can be
    // compared directly.
    if (descriptor >= 0) {
        const QByteArray listed = pathOf(descriptor);
        const std::lock_guard lock(active->m_mutex);
        for (Rule& rule : active->m_rules) {
            if (rule.call == Call::read && rule.path == listed)
                rule.count = 0;
        }
    }
    return descriptor;
}

int FolderFaults::fstatat(int folder, const char* path, struct stat* info, int flags)
{
    if (const int error = active->fault(Call::check, joined(folder, path))) {
        errno = error;
        return -1;
    }
    return FileSystemCalls::system().fstatat(folder, path, info, flags);
}

dirent* FolderFaults::readdir(DIR* folder)
{
    // A null return with errno set is how readdir tells an error from the end of a listing.
    if (const int error = active->fault(Call::read, pathOf(::dirfd(folder)))) {
        errno = error;
        return nullptr;
    }
    return FileSystemCalls::system().readdir(folder);
}
