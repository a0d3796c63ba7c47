/*
 * Moves a library folder by copying it, checking the copies and only then removing the originals.
 * migrationEntries() names what belongs to a library, listFiles() turns those entries into a flat
 * list of files with sizes, and migrate() works through that list twice, first to copy and then to
 * compare. Any exception up to the end of the comparison runs undo() and is passed on; after that
 * point the move stands, and an original that cannot be removed is only logged.
 */
#include "library/LibraryMigration.h"

#include "library/LibraryLocation.h"
#include "library/LibraryStore.h"
#include "library/RelocationError.h"
#include "library/UuidText.h"
#include "platform/CancellationError.h"
#include "platform/FileError.h"
#include "platform/Logging.h"
#include "platform/SafeRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace LibraryLocation {

namespace {

QStringList listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Unsorted);
}

void copyFile(const MigrationFile& file, const QString& target)
{
    const QString parent = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(parent))
        throw FileError(QStringLiteral("The folder “%1” couldn't be created.").arg(parent));
    // Never replaces an entry: what is there is not the library's.
    std::error_code error;
    // Without copy options an existing target is reported as an error, which is what keeps this
    // from overwriting.
    std::filesystem::copy_file(QFile::encodeName(file.sourcePath).toStdString(), QFile::encodeName(target).toStdString(),
                               error);
    if (error)
        throw FileError(QStringLiteral("“%1” couldn't be copied: %2")
                            .arg(file.relativePath, QString::fromStdString(error.message())));
}

// The destination held none of the entries, so every folder left under them
// (and the "Media" folder the move creates) is the copy's own.
void undo(const QStringList& copied, QStringList entries, const QString& to)
{
    for (const QString& target : copied)
        QFile::remove(target);
    if (!entries.contains(QStringLiteral("Media")))
        entries.append(QStringLiteral("Media"));
    // Files are gone by now, and rmdir() refuses a folder that still holds something.
    for (const QString& entry : entries) {
        // Remove the empty folders the copy left, deepest first.
        const QString top = to + '/' + entry;
        if (!QFileInfo(top).isDir() || QFileInfo(top).isSymLink())
            continue;
        QStringList folders{top};
        // The list grows while it is walked, so parents always precede their children: Media,
        // Media/a, Media/a/b. Read backwards it gives b, then a, then Media, and each folder is
        // empty when its turn comes.
        for (qsizetype i = 0; i < folders.size(); ++i) {
            for (const QString& child : QDir(folders[i]).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
                folders.append(folders[i] + '/' + child);
        }
        for (auto it = folders.crbegin(); it != folders.crend(); ++it)
            QDir().rmdir(*it);
    }
}

} // namespace

// The text goes into what() as UTF-8, and message() reads it back the same way.
MigrationError::MigrationError(const QString& detail)
    : std::runtime_error(QStringLiteral("The copy could not be verified (%1). Nothing was moved — your library is untouched.")
                             .arg(detail)
                             .toStdString())
    , m_detail(detail)
{
}

// Serves two purposes in migrate(): on the source it lists what to move, on the destination a
// result that is not empty means the folder is already in use by a library. Other names in the
// folder are not part of a move.
QStringList migrationEntries(const QString& folder)
{
    QStringList entries;
    if (SafeRemoval::entryExists(folder + QStringLiteral("/library.json")))
        entries.append(QStringLiteral("library.json"));
    const QStringList names = listing(folder);
    // The kept manifests go along, so the destination does not prune the
    // items they still describe.
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String(LibraryStore::keptManifestPrefix)))
            entries.append(name);
    }
    if (SafeRemoval::entryExists(folder + QStringLiteral("/Media")))
        entries.append(QStringLiteral("Media"));
    for (const QString& name : names) {
        if (UuidText::isUuid(name))
            entries.append(name);
    }
    return entries;
}

// Descends into folders and records files only, so a folder without files adds nothing. The size
// noted here is the one each copy is compared with later.
void listFiles(const QString& path, const QString& folder, QList<MigrationFile>& files)
{
    const QFileInfo info(path); // follows links: a dangling link counts as missing
    if (!info.exists())
        return;
    if (info.isDir()) {
        for (const QString& child : listing(path))
            listFiles(path + '/' + child, folder, files);
        return;
    }
    const QString clean = QDir::cleanPath(path);
    // The slash at the end keeps a sibling out: for the folder /a/lib, /a/lib/Media/x becomes
    // Media/x, while /a/lib2/x does not match.
    const QString prefix = QDir::cleanPath(folder) + '/';
    if (!clean.startsWith(prefix))
        return;
    files.append({path, clean.mid(prefix.size()), fileSize(QUrl::fromLocalFile(path))});
}

void migrate(const QString& fromFolder, const QString& to, const std::function<void(double)>& progress,
             std::stop_token token)
{
    const QString from = QDir::cleanPath(fromFolder);
    if (!migrationEntries(to).isEmpty())
        throw RelocationError(RelocationError::Case::destinationHoldsLibraryFiles);
    const QStringList entries = migrationEntries(from);
    QList<MigrationFile> files;
    for (const QString& entry : entries)
        listFiles(from + '/' + entry, from, files);
    qint64 total = 0;
    for (const MigrationFile& file : files)
        total += file.size;

    QStringList copied;
    try {
        qint64 copiedBytes = 0;
        for (const MigrationFile& file : files) {
            throwIfCancelled(token);
            const QString target = to + '/' + file.relativePath;
            copyFile(file, target);
            // Noted only once the copy has succeeded, so undo() never deletes a file that was
            // there before and made copyFile() fail.
            copied.append(target);
            copiedBytes += file.size;
            // The fraction goes by bytes: files of 30 and 70 bytes report 0.3 and 1.0. The lower
            // bound of 1 prevents a division by zero when all files are empty; the fraction then
            // stays 0.
            progress(static_cast<double>(copiedBytes) / static_cast<double>(std::max<qint64>(total, 1)));
        }
        // An empty Media folder has no files to bring it along, so it is created here in any case.
        QDir().mkpath(to + QStringLiteral("/Media"));
        // Checks that each copy exists and has the noted size; contents are not compared.
        // Cancellation is no longer looked at from here on.
        for (const MigrationFile& file : files) {
            const QString target = to + '/' + file.relativePath;
            if (!SafeRemoval::entryExists(target) || fileSize(QUrl::fromLocalFile(target)) != file.size)
                throw MigrationError(file.relativePath);
        }
    } catch (...) {
        undo(copied, entries, to);
        throw;
    }

    // Outside the try block on purpose: the destination is complete now, and undoing it after
    // originals have started to go would lose files.
    for (const QString& entry : entries) {
        if (!SafeRemoval::removeInside(from, from + '/' + entry))
            qCCritical(lcLibraryLocation, "Could not remove original %s after migration: %s", qUtf8Printable(entry),
                       "the entry could not be removed");
    }
}

} // namespace LibraryLocation
