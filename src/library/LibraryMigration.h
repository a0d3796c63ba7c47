#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <stdexcept>
#include <stop_token>

// The copy-and-verify move of a library folder. Runs on any thread and
// touches no model state.
namespace LibraryLocation {

/// A copy that failed verification; nothing was moved.
class MigrationError : public std::runtime_error
{
public:
    enum class Case { verificationFailed };
    explicit MigrationError(const QString& detail);
    Case kind() const { return Case::verificationFailed; }
    /// The path, inside the library folder, of the first file that did not verify.
    QString detail() const { return m_detail; }
    QString message() const { return QString::fromStdString(what()); }

private:
    QString m_detail;
};

struct MigrationFile {
    QString sourcePath;
    QString relativePath;
    qint64 size = 0;
};

/// "library.json", the kept copies of refused manifests, "Media" and every
/// entry named like a UUID, in that order.
QStringList migrationEntries(const QString& folder);
/// Appends the files below `path` (links to folders are followed) that lie inside `folder`.
void listFiles(const QString& path, const QString& folder, QList<MigrationFile>& files);

/// Copies the library's entries from `from` into `to`, verifies every copy and
/// only then removes the originals. A destination that already holds entries
/// of a library is refused before anything is copied (RelocationError), so
/// no file of the user's there is replaced or removed. A failure or
/// cancellation (checked before each file) undoes the copy, which leaves the
/// destination as it was, and rethrows: FileError, MigrationError or
/// CancellationError. `progress` receives the copied fraction after each file.
void migrate(const QString& from, const QString& to, const std::function<void(double)>& progress,
             std::stop_token token);

} // namespace LibraryLocation
