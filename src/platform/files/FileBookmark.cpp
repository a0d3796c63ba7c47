/*
 * Turns a path into a small JSON record and back. create stores the cleaned absolute path with the
 * device and inode that stat reports; resolve looks the path up again and compares the numbers.
 * Both go through identityOf, and stat follows links, so the bookmark of a link carries the
 * identity of its target.
 */
#include "platform/files/FileBookmark.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

struct Identity {
    qint64 device = 0;
    qint64 inode = 0;
};

std::optional<Identity> identityOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Identity{static_cast<qint64>(info.st_dev), static_cast<qint64>(info.st_ino)};
}

} // namespace

std::optional<QByteArray> FileBookmark::create(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const auto identity = identityOf(absolute);
    if (!identity)
        return std::nullopt;
    QJsonObject object{
        {"path", absolute},
        {"device", identity->device},
        {"inode", identity->inode},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<FileBookmark::Resolution> FileBookmark::resolve(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue path = object.value("path");
    if (!path.isString() || path.toString().isEmpty())
        return std::nullopt;
    const auto identity = identityOf(path.toString());
    if (!identity)
        return std::nullopt;
    // A missing number counts as -1. With inode 100 stored and 101 found, as after a new file was
    // renamed over the old one, the path is still returned but marked stale.
    const bool sameEntry = object.value("device").toInteger(-1) == identity->device
        && object.value("inode").toInteger(-1) == identity->inode;
    return Resolution{path.toString(), !sameEntry};
}
