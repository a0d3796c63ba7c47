#include "library/folder/LibraryMigration.h"

#include "library/folder/ManifestFile.h"
#include "library/folder/RelocationError.h"
#include "library/text/UuidText.h"
#include "platform/desktop/Logging.h"
#include "platform/files/ExclusiveCopy.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileError.h"
#include "platform/files/FileName.h"
#include "platform/files/FileSystemCalls.h"
#include "platform/files/SafeRemoval.h"
#include "platform/tasks/CancellationError.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LibraryLocation {

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void failOn(const QByteArray& relativePath, const QString& action, int error)
{
    throw FileError(QStringLiteral("“%1” couldn't be %2: %3").arg(FileName::decode(relativePath), action, reason(error)),
                    reason(error));
}

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

/// One file of the library as it was when listed, found by its path inside the folder.
struct ListedFile {
    QByteArray relativePath;
    qint64 size = 0;
    timespec modified{};
};

bool isUnchanged(const struct stat& now, const ListedFile& file)
{
    return qint64(now.st_size) == file.size && now.st_mtim.tv_sec == file.modified.tv_sec
        && now.st_mtim.tv_nsec == file.modified.tv_nsec;
}

/// The files of the library below its entries, by their bytes. Links are
/// followed, so a linked folder's files are copied as ordinary files under
/// the link's path; a link whose target is gone names nothing to copy (it
/// stays in the old folder). Everything listed, folders too, is kept in
/// `listed`, which decides later what may be removed.
class Listing
{
public:
    explicit Listing(int root) : m_root(root) {}

    void add(const QByteArray& relativePath)
    {
        struct stat info {};
        if (::fstatat(m_root, relativePath.constData(), &info, 0) != 0) {
            if (errno == ENOENT)
                return; // a link to nothing
            failOn(relativePath, QStringLiteral("read"), errno);
        }
        if (S_ISREG(info.st_mode)) {
            files.push_back({relativePath, qint64(info.st_size), info.st_mtim});
            listed.insert(relativePath);
            return;
        }
        if (!S_ISDIR(info.st_mode))
            throw FileError(QStringLiteral("“%1” is neither a file nor a folder, so it can't be moved.")
                                .arg(FileName::decode(relativePath)));
        addFolder(relativePath, info);
    }

    std::vector<ListedFile> files;
    std::vector<QByteArray> folders; // parents before their children, empty ones too
    QSet<QByteArray> listed;

private:
    void addFolder(const QByteArray& relativePath, const struct stat& info)
    {
        const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
        if (m_openFolders.contains(identity))
            throw FileError(QStringLiteral("“%1” leads back into a folder that holds it, so it can't be moved.")
                                .arg(FileName::decode(relativePath)));
        const FileDescriptor folder(::openat(m_root, relativePath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int error = errno;
        const auto names = folder.names(error);
        if (!names)
            failOn(relativePath, QStringLiteral("listed"), error);
        listed.insert(relativePath);
        folders.push_back(relativePath);
        m_openFolders.insert(identity);
        for (const QByteArray& name : *names)
            add(joined(relativePath, name));
        m_openFolders.remove(identity);
    }

    int m_root;
    QSet<std::pair<dev_t, ino_t>> m_openFolders; // the folders being listed, against link loops
};

QStringList entriesOf(const QList<QByteArray>& names)
{
    QStringList entries;
    if (names.contains("library.json"))
        entries.append(QStringLiteral("library.json"));
    // The kept manifests go along, so the destination does not prune the
    // items they still describe.
    for (const QByteArray& name : names) {
        if (name.startsWith(ManifestFile::keptManifestPrefix))
            entries.append(FileName::decode(name));
    }
    if (names.contains("Media"))
        entries.append(QStringLiteral("Media"));
    for (const QByteArray& name : names) {
        const QString decoded = FileName::decode(name);
        if (UuidText::isUuid(decoded))
            entries.append(decoded);
    }
    return entries;
}

void copyOne(int root, const ListedFile& file, ExclusiveCopy& copy)
{
    const FileDescriptor source(::openat(root, file.relativePath.constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (source.get() < 0 || ::fstat(source.get(), &info) != 0)
        failOn(file.relativePath, QStringLiteral("copied"), errno);
    copy.copyFile(source.get(), file.relativePath, info.st_mode & 0777);
}

// A copy is verified when it holds as many bytes as the file had when it was
// listed, and the original has not changed since.
bool isVerified(int root, const ListedFile& file, const ExclusiveCopy& copy)
{
    const auto target = copy.status(file.relativePath);
    struct stat source {};
    return target && S_ISREG(target->st_mode) && qint64(target->st_size) == file.size
        && ::fstatat(root, file.relativePath.constData(), &source, 0) == 0 && isUnchanged(source, file);
}

/// Removes what was listed (and so copied and verified) at `relativePath`,
/// links not followed; anything else stays, and so does the folder holding
/// it. A stop leaves the rest as it is. Answers the first error met (0 when
/// everything went or the removal stopped).
int removeListed(int parent, const QByteArray& name, const QByteArray& relativePath, const QSet<QByteArray>& listed,
                 const std::stop_token& stop)
{
    if (stop.stop_requested())
        return 0;
    struct stat info {};
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!listed.contains(relativePath))
        return 0; // not copied: it stays, and its folder reports it
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name.constData(), 0) == 0 ? 0 : errno;
    int firstError = 0;
    {
        const FileDescriptor folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int error = errno;
        const auto names = folder.names(error);
        if (!names)
            return error;
        for (const QByteArray& child : *names) {
            const int childError = removeListed(folder.get(), child, joined(relativePath, child), listed, stop);
            if (firstError == 0)
                firstError = childError;
        }
    }
    if (stop.stop_requested())
        return firstError;
    if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0 && firstError == 0)
        firstError = errno;
    return firstError;
}

// The marker is on disk before anything of the copy appears, so no copy cut
// short, by a kill or a power cut, is ever without it.
void writeMarker(int folder)
{
    const FileDescriptor marker(
        ::openat(folder, unfinishedCopyMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (marker.get() < 0 || ::fsync(marker.get()) != 0 || ::fsync(folder) != 0)
        failOn(unfinishedCopyMarker, QStringLiteral("created"), errno);
}

void removeMarker(int folder)
{
    if (::unlinkat(folder, unfinishedCopyMarker, 0) != 0 || ::fsync(folder) != 0)
        failOn(unfinishedCopyMarker, QStringLiteral("removed"), errno);
}

// A copy cut short left only entries it made itself (it starts only in a
// folder without any), so all of them go, the marker last.
void removeUnfinishedCopy(const QString& folder)
{
    for (const QString& entry : migrationEntries(folder))
        SafeRemoval::removeInside(folder, folder + '/' + entry);
    const FileDescriptor descriptor(::open(FileName::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() >= 0 && migrationEntries(folder).isEmpty())
        removeMarker(descriptor.get());
}

// "library.json" is copied last: a folder with a manifest holds everything
// the manifest describes.
std::vector<ListedFile> manifestLast(std::vector<ListedFile> files)
{
    std::stable_partition(files.begin(), files.end(),
                          [](const ListedFile& file) { return file.relativePath != "library.json"; });
    return files;
}

} // namespace

QStringList migrationEntries(const QString& folder)
{
    const FileDescriptor descriptor(::open(FileName::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = 0;
    const auto names = descriptor.names(error);
    if (names)
        return entriesOf(*names);
    QList<QByteArray> known;
    for (const char* name : {"library.json", "Media"}) {
        struct stat info {};
        if (::fstatat(AT_FDCWD, FileName::encode(folder + '/' + name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            known.append(name);
    }
    return entriesOf(known);
}

VerifiedCopy copyLibrary(const QString& fromFolder, const QString& to, const std::function<void(double)>& progress,
                         std::stop_token token)
{
    const QString from = QDir::cleanPath(fromFolder);
    // Only a mark that is there makes what the destination holds a leftover to clean.
    if (moveMark(to) == MoveMark::present)
        removeUnfinishedCopy(to);
    if (holdsUnfinishedCopy(to) || !migrationEntries(to).isEmpty())
        throw RelocationError(RelocationError::Case::destinationHoldsLibraryFiles);
    const FileDescriptor root(::open(FileName::encode(from).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = errno;
    const auto names = root.names(error);
    if (!names)
        throw FileError(QStringLiteral("The folder “%1” couldn't be listed: %2").arg(from, reason(error)));
    const QStringList entries = entriesOf(*names);
    Listing listing(root.get());
    for (const QString& entry : entries)
        listing.add(FileName::encode(entry));
    const std::vector<ListedFile> files = manifestLast(listing.files);
    qint64 total = 0;
    for (const ListedFile& file : files)
        total += file.size;

    ExclusiveCopy copy(to);
    writeMarker(copy.descriptor());
    try {
        for (const QByteArray& folder : listing.folders)
            copy.makeFolder(folder);
        qint64 copiedBytes = 0;
        for (const ListedFile& file : files) {
            throwIfCancelled(token);
            copyOne(root.get(), file, copy);
            copiedBytes += file.size;
            progress(static_cast<double>(copiedBytes) / static_cast<double>(std::max<qint64>(total, 1)));
        }
        try {
            copy.makeFolder("Media");
        } catch (const FileError&) {
            // A "Media" already there serves as well.
        }
        // The copies and their folders are on disk before any original goes.
        copy.syncFolders();
        for (const ListedFile& file : files) {
            if (!isVerified(root.get(), file, copy))
                throw MigrationError(FileName::decode(file.relativePath));
        }
        for (const QByteArray& folder : listing.folders) {
            const auto status = copy.status(folder);
            if (!status || !S_ISDIR(status->st_mode))
                throw MigrationError(FileName::decode(folder));
        }
        // A cancel that came during the last file still undoes the copy.
        throwIfCancelled(token);
        // Both folders are marked until the copy is remembered and the old
        // one emptied: a kill in between leaves no adoptable stale library.
        if (moveMark(from) != MoveMark::present)
            writeMarker(root.get());
    } catch (...) {
        clearMarkOfRemembered(from);
        copy.undo();
        try {
            removeMarker(copy.descriptor());
        } catch (const FileError&) {
            // Still marked: the next move there cleans it.
        }
        throw;
    }
    return VerifiedCopy{from, QDir::cleanPath(to), entries, listing.listed};
}

void removeOriginals(const VerifiedCopy& copied, std::stop_token stop)
{
    const FileDescriptor root(::open(FileName::encode(copied.from).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        qCCritical(lcLibraryLocation, "Could not remove original %s after migration: %s", qUtf8Printable(copied.from),
                   qUtf8Printable(reason(errno)));
        return;
    }
    // The copy is the library now.
    clearMarkOfRemembered(copied.to);
    // The old folder is marked as the leftover of a move before its first
    // original goes (the copy marked it), so a removal cut short is never
    // taken for a library to adopt (its manifest still names what is gone);
    // the mark goes with the manifest, which goes last.
    if (moveMark(copied.from) != MoveMark::present) {
        try {
            writeMarker(root.get());
        } catch (const FileError& error) {
            // Unmarked, a removal cut short could be adopted: the originals stay.
            qCCritical(lcLibraryLocation, "Not removing the originals in %s: %s", qUtf8Printable(copied.from),
                       error.what());
            return;
        }
    }
    // The manifest goes last: what a removal cut short leaves is still
    // described by it, never a heap of folders no manifest names.
    QStringList entries = copied.entries;
    if (entries.removeAll(QStringLiteral("library.json")) > 0)
        entries.append(QStringLiteral("library.json"));
    for (const QString& entry : entries) {
        const QByteArray name = FileName::encode(entry);
        if (const int failure = removeListed(root.get(), name, name, copied.listed, stop))
            qCCritical(lcLibraryLocation, "Could not remove original %s after migration: %s", qUtf8Printable(entry),
                       qUtf8Printable(reason(failure)));
    }
    struct stat manifest {};
    if (::fstatat(root.get(), "library.json", &manifest, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        removeMarker(root.get());
}

void keepOriginals(const VerifiedCopy& copied)
{
    clearMarkOfRemembered(copied.from);
}

void clearMarkOfRemembered(const QString& folder)
{
    if (moveMark(folder) != MoveMark::present)
        return;
    const FileDescriptor descriptor(::open(FileName::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    try {
        if (descriptor.get() < 0)
            failOn(unfinishedCopyMarker, QStringLiteral("removed"), errno);
        removeMarker(descriptor.get());
    } catch (const FileError& error) {
        qCCritical(lcLibraryLocation, "%s", error.what());
    }
}

void migrate(const QString& from, const QString& to, const std::function<void(double)>& progress,
             std::stop_token token)
{
    removeOriginals(copyLibrary(from, to, progress, token));
}

} // namespace LibraryLocation
