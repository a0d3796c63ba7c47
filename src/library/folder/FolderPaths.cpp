/*
 * Turns file URLs into paths relative to the library folder and stored relative paths back into
 * URLs, by cleaned path text, and tells whether a file lies directly in the media folder.
 */
#include "library/folder/FolderPaths.h"

#include "platform/files/SafeRemoval.h"

#include <QDir>
#include <QFileInfo>

FolderPaths::FolderPaths(const QUrl& rootURL)
    : m_rootURL(rootURL)
    , m_rootPath(standardizedPath(rootURL))
{
}

QString FolderPaths::standardizedPath(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

QUrl FolderPaths::mediaURL() const
{
    return QUrl::fromLocalFile(mediaPath());
}

QString FolderPaths::mediaPath() const
{
    return rootPath() + '/' + mediaFolderName;
}

std::optional<QString> FolderPaths::relativePath(const QUrl& url) const
{
    const QString root = rootPath();
    const QString path = standardizedPath(url);
    // The slash keeps a sibling out: for the root "/data/lib", "/data/library/a" doesn't start
    // with "/data/lib/". A root of "/" already ends in one.
    const QString prefix = root.endsWith('/') ? root : root + '/';
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        return std::nullopt;
    return path.mid(prefix.size());
}

std::optional<QUrl> FolderPaths::audioURL(const QString& relativePath) const
{
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath))
        return std::nullopt;
    // Any ".." part is refused, even in "Media/../a", which would stay inside the folder.
    if (relativePath.split('/').contains(QStringLiteral("..")))
        return std::nullopt;
    const QString path = rootPath() + '/' + relativePath;
    if (!SafeRemoval::isInside(rootPath(), path))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

bool FolderPaths::isDownloadedAudio(const QUrl& url) const
{
    const QFileInfo file(standardizedPath(url));
    return isInMediaFolder(url) && !QFileInfo(mediaPath()).isSymLink() && !file.isSymLink() && file.isFile();
}

bool FolderPaths::isInMediaFolder(const QUrl& url) const
{
    // The trailing slash is tested on the raw path, since cleaning would drop it and make a folder
    // look like a file name.
    return !url.toLocalFile().endsWith('/') && QFileInfo(standardizedPath(url)).absolutePath() == mediaPath();
}
