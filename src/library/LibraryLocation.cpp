/*
 * Finds the folder the library lives in, remembers a chosen one and measures folders and files.
 * The choice is kept in the settings under two keys, a bookmark and a plain path; resolve() reads
 * them and rememberRoot() writes them, and resolve() calls rememberRoot() itself to renew an
 * outdated bookmark.
 */
#include "library/LibraryLocation.h"

#include "library/LibraryStore.h"
#include "platform/FileBookmark.h"
#include "platform/Logging.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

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

} // namespace

QString supportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Skimwell");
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

// Tries the bookmark first, then the path. With neither key set the library is in the default
// folder; with a key set but no folder found the result is unavailable and does not fall back to
// the default.
Resolved resolve(SettingsStore& settings)
{
    const QVariant bookmark = settings.value(rootBookmarkKey);
    const QVariant path = settings.value(rootPathKey);
    if (!bookmark.isValid() && !path.isValid())
        return Resolved::available(LibraryStore::defaultRootURL());

    if (bookmark.typeId() == QMetaType::QByteArray) {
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
            // The bookmark was missing or did not lead to a folder, so a new one is made from the
            // path that does.
            rememberRoot(settings, folder);
            return Resolved::available(folder);
        }
        return Resolved::unavailable(stored);
    }
    return Resolved::unavailable(QStringLiteral("(unknown)"));
}

void rememberRoot(SettingsStore& settings, const QUrl& folder)
{
    const QString path = standardizedPath(folder);
    // The default folder is stored as the absence of both keys, which is how resolve() recognises
    // it.
    if (path == standardizedPath(LibraryStore::defaultRootURL())) {
        settings.remove(rootBookmarkKey);
        settings.remove(rootPathKey);
        return;
    }
    const auto bookmark = FileBookmark::create(path);
    if (!bookmark)
        qCCritical(lcLibraryLocation, "Could not create a bookmark for %s — keeping the path only", qUtf8Printable(path));
    if (bookmark)
        settings.setValue(rootBookmarkKey, *bookmark);
    else
        settings.remove(rootBookmarkKey);
    settings.setValue(rootPathKey, path);
}

qint64 folderSize(const QUrl& folder)
{
    qint64 total = 0;
    // Hidden files count too. Linked folders are not entered, and links to files are skipped
    // below, so only what lies in the folder itself adds up.
    QDirIterator it(folder.toLocalFile(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink())
            total += info.size();
    }
    return total;
}

// A missing file or a folder gives 0; a link gives the size of the file it points to.
qint64 fileSize(const QUrl& file)
{
    const QFileInfo info(file.toLocalFile());
    return info.isFile() ? info.size() : 0;
}

} // namespace LibraryLocation
