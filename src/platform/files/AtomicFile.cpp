#include "platform/files/AtomicFile.h"

#include "platform/files/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

// No user names a file like this, so only the writer's own files carry it.
const QString temporaryMarker = QStringLiteral(".skimwell-partial-");

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// A replaced regular file keeps its permissions; a new file (or one that
// replaces a link) gets the usual ones for a document.
QFile::Permissions permissionsFor(const QString& path)
{
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isSymLink() && existing.isFile())
        return existing.permissions();
    return QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
}

} // namespace

bool syncFolder(const QString& folder, QString* error)
{
    const FileDescriptor descriptor(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.isOpen() || ::fsync(descriptor.get()) != 0)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

bool write(const QString& path, const QByteArray& bytes, QString* error)
{
    QTemporaryFile file(path + temporaryMarker + QStringLiteral("XXXXXX"));
    file.setAutoRemove(true);
    if (!file.open())
        return fail(error, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(error, file.errorString());
    if (::fsync(file.handle()) != 0)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    file.setPermissions(permissionsFor(path));
    // rename() replaces the entry at `path` itself, whatever kind it is.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false);
    // The new entry is only durable once the folder that names it is on disk too.
    return syncFolder(QFileInfo(path).absolutePath(), error);
}

bool isLeftoverName(const QString& name, const QString& targetName)
{
    static const QRegularExpression suffix(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]{6}")));
    const QString prefix = targetName + temporaryMarker;
    return name.size() == prefix.size() + 6 && name.startsWith(prefix) && suffix.match(name.mid(prefix.size())).hasMatch();
}

} // namespace AtomicFile
