#include "platform/files/SafeRemoval.h"

#include "platform/files/FileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace SafeRemoval {

namespace {

// Paths by their bytes: a listed name that is not UTF-8 names its own entry.
std::filesystem::path pathOf(const QString& path)
{
    return std::filesystem::path(FileName::encode(path).toStdString());
}

QString normalised(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

bool isSymbolicLink(const QString& path)
{
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(pathOf(path), error));
}

} // namespace

bool entryExists(const QString& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(pathOf(path), error));
}

bool isInside(const QString& root, const QString& path)
{
    const QString cleanRoot = normalised(root);
    const QString cleanPath = normalised(path);
    const QString prefix = cleanRoot.endsWith('/') ? cleanRoot : cleanRoot + '/';
    return cleanPath.startsWith(prefix) && cleanPath.size() > prefix.size();
}

bool removeInside(const QString& root, const QString& path)
{
    if (!isInside(root, path))
        return false;
    const QString cleanRoot = normalised(root);
    const QString cleanPath = normalised(path);

    // Every folder between the root and the entry must be a real folder.
    const QStringList parts = cleanPath.mid(cleanRoot.size() + (cleanRoot.endsWith('/') ? 0 : 1)).split('/');
    QString walked = cleanRoot;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        walked += '/' + parts[i];
        if (isSymbolicLink(walked))
            return false;
    }

    std::error_code error;
    // remove_all removes a symbolic link itself and never descends through one.
    std::filesystem::remove_all(pathOf(cleanPath), error);
    return !entryExists(cleanPath);
}

} // namespace SafeRemoval
