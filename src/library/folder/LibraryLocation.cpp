/*
 * Derives the application's folders from the platform's data location and keeps the choice of
 * library folder as two settings, a bookmark and a plain path. Resolving tries the bookmark first,
 * then the path, and takes the default folder only when neither is stored. What it finds by a
 * stale bookmark or by the path goes back through rememberRoot(), which brings both settings into
 * agreement again. Sizes are read from the file system at each call.
 */
#include "library/folder/LibraryLocation.h"

#include "platform/desktop/Logging.h"
#include "platform/desktop/SettingsStore.h"
#include "platform/files/FileBookmark.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/FileName.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>

namespace LibraryLocation {

namespace {

QString standardizedPath(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir(); // follows symbolic links
}

// Walks by the names' bytes, so a file whose name is not UTF-8 counts with
// its size; links are not followed.
qint64 bytesBelow(const FileDescriptor& folder)
{
    int error = 0;
    const auto names = folder.names(error);
    // A folder that gives no list of names counts as 0, so one unreadable subfolder lowers the
    // total instead of failing it.
    if (!names)
        return 0;
    qint64 total = 0;
    for (const QByteArray& name : *names) {
        struct stat info {};
        if (::fstatat(folder.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A link matches neither branch, so link loops cannot recurse: a 100-byte file, a link and
        // a subfolder holding 50 bytes give 150.
        if (S_ISREG(info.st_mode))
            total += qint64(info.st_size);
        else if (S_ISDIR(info.st_mode))
            total += bytesBelow(FileDescriptor(
                ::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
    }
    return total;
}

} // namespace

QString supportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Skimwell");
}

QUrl defaultRootURL()
{
    return QUrl::fromLocalFile(supportDirectory() + QStringLiteral("/Library"));
}

QUrl modelsDirectory()
{
    return QUrl::fromLocalFile(supportDirectory() + QStringLiteral("/Models"));
}

QUrl mlxModelsDirectory()
{
    return QUrl::fromLocalFile(supportDirectory() + QStringLiteral("/Models/MLX"));
}

QUrl binDirectory()
{
    return QUrl::fromLocalFile(supportDirectory() + QStringLiteral("/bin"));
}

QString legacyDownloadsDirectory()
{
    return supportDirectory() + QStringLiteral("/Downloads");
}

Resolved resolve(SettingsStore& settings)
{
    const QVariant bookmark = settings.value(rootBookmarkKey);
    const QVariant path = settings.value(rootPathKey);
    if (!bookmark.isValid() && !path.isValid())
        return Resolved::available(defaultRootURL());

    if (bookmark.typeId() == QMetaType::QByteArray) {
        // A bookmark that leads to something other than a folder falls through to the stored path.
        if (const auto resolution = FileBookmark::resolve(bookmark.toByteArray()); resolution && isFolder(resolution->path)) {
            const QUrl folder = QUrl::fromLocalFile(resolution->path);
            if (resolution->isStale)
                rememberRoot(settings, folder);
            return Resolved::available(folder);
        }
    }

    if (path.typeId() == QMetaType::QString) {
        const QString stored = path.toString();
        if (isFolder(stored)) {
            const QUrl folder = QUrl::fromLocalFile(stored);
            // Reached when the bookmark is missing or failed, so a new one is made from the path.
            rememberRoot(settings, folder);
            return Resolved::available(folder);
        }
        // Taking the default folder here would open a different library in place of the remembered
        // one.
        return Resolved::unavailable(stored);
    }
    return Resolved::unavailable(QStringLiteral("(unknown)"));
}

bool isDefaultRoot(const QUrl& folder)
{
    return standardizedPath(folder) == standardizedPath(defaultRootURL());
}

// A move removes the originals only after this has returned true, so the
// next start opens the folder that holds the library.
bool rememberRoot(SettingsStore& settings, const QUrl& folder)
{
    const QString path = standardizedPath(folder);
    if (isDefaultRoot(folder)) {
        settings.remove(rootBookmarkKey);
        settings.remove(rootPathKey);
        return settings.sync();
    }
    const auto bookmark = FileBookmark::create(path);
    if (!bookmark)
        qCCritical(lcLibraryLocation, "Could not create a bookmark for %s — keeping the path only", qUtf8Printable(path));
    // An old bookmark must not stay beside the new path: resolve() tries the bookmark first and
    // would open the previous folder.
    if (bookmark)
        settings.setValue(rootBookmarkKey, *bookmark);
    else
        settings.remove(rootBookmarkKey);
    settings.setValue(rootPathKey, path);
    return settings.sync();
}

qint64 folderSize(const QUrl& folder)
{
    // The folder itself may be a link and is followed; only links below it are not.
    const FileDescriptor descriptor(
        ::open(FileName::encode(folder.toLocalFile()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return bytesBelow(descriptor);
}

qint64 fileSize(const QUrl& file)
{
    const QFileInfo info(file.toLocalFile());
    // A link to a file gives its target's size, unlike in the folder walk; a folder gives 0.
    return info.isFile() ? info.size() : 0;
}

} // namespace LibraryLocation
