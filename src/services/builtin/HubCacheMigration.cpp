/*
 * Moves models from the older cache layout into the destination folder and deletes the old
 * folders. For each accepted entry of the source, the folder name is translated and the files of
 * its snapshots are followed through their links and renamed into the new folder. The old folder
 * goes last, because the links lead to files inside it.
 */
#include "services/builtin/HubCacheMigration.h"

#include "platform/files/SafeRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace HubCacheMigration {

namespace {

const QString oldPrefix = QStringLiteral("models--");

// "models--org--name" gives "org_name"; none without a second "--".
std::optional<QString> destinationName(const QString& oldName)
{
    if (!oldName.startsWith(oldPrefix))
        return std::nullopt;
    const QString rest = oldName.mid(oldPrefix.size());
    const qsizetype separator = rest.indexOf(QStringLiteral("--"));
    if (separator < 0)
        return std::nullopt;
    // Only the first "--" separates: "models--a--b--c" leaves "a--b--c", which becomes "a_b--c".
    return rest.left(separator) + QLatin1Char('_') + rest.mid(separator + 2);
}

QFileInfoList visibleEntries(const QString& folder, QDir::Filters kinds)
{
    return QDir(folder).entryInfoList(kinds | QDir::NoDotAndDotDot, QDir::Name);
}

// Moves the real file behind `file` to `target` unless something is there.
void moveResolved(const QFileInfo& file, const QString& oldFolder, const QString& target)
{
    if (SafeRemoval::entryExists(target))
        return;
    const QString real = file.canonicalFilePath(); // empty for a dangling link
    if (real.isEmpty() || !QFileInfo(real).isFile() || !SafeRemoval::isInside(oldFolder, real))
        return;
    QFile::rename(real, target);
}

void moveSnapshots(const QString& oldFolder, const QString& modelFolder)
{
    const QString snapshots = oldFolder + QStringLiteral("/snapshots");
    for (const QFileInfo& revision : visibleEntries(snapshots, QDir::Dirs | QDir::NoSymLinks)) {
        // Revisions come in name order, so when two hold the same file name, the first one moved
        // keeps the target and moveResolved skips the second.
        for (const QFileInfo& file : visibleEntries(revision.absoluteFilePath(), QDir::Files | QDir::System))
            moveResolved(file, oldFolder, modelFolder + QLatin1Char('/') + file.fileName());
    }
}

} // namespace

void migrate(const QString& source, const QString& destination)
{
    // Empty when the source does not exist, which means there is nothing to move.
    const QString root = QFileInfo(source).canonicalFilePath();
    if (root.isEmpty())
        return;
    // The list is complete before the loop starts, so removing folders inside the loop does not
    // disturb it.
    const QFileInfoList entries
        = QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const std::optional<QString> name = destinationName(entry.fileName());
        if (!name || entry.isSymLink() || !entry.isDir())
            continue;
        const QString modelFolder = destination + QLatin1Char('/') + *name;
        QDir().mkpath(modelFolder);
        moveSnapshots(entry.absoluteFilePath(), modelFolder);
        SafeRemoval::removeInside(root, entry.absoluteFilePath());
    }
}

} // namespace HubCacheMigration
