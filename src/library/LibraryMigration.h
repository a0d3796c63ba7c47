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

/// "library.json", the kept copies of refused manifests, "Media" and every
/// entry named like a UUID, in that order (a listing that fails adds none of the last).
QStringList migrationEntries(const QString& folder);

/// Copies the library's entries from `from` into `to`, verifies every copy and
/// only then removes the originals. Names are handled as bytes, so a name that
/// is not UTF-8 moves like any other. A destination that already holds entries
/// of a library is refused before anything is copied (RelocationError), and
/// the copy creates every entry itself, so no file of the user's there is
/// replaced or removed. Every copied file and folder is on disk before any
/// original goes. A folder that cannot be listed, or an entry that is neither
/// a file, a folder nor a link, fails the move: nothing is left behind. Only
/// what was copied and verified is removed; anything else (a file that came
/// into the old folder meanwhile) stays there, and the entry holding it is
/// logged as not removed. A failure or cancellation (checked before each
/// file) undoes the copy, which leaves the destination as it was, and
/// rethrows: FileError, MigrationError or CancellationError. `progress`
/// receives the copied fraction after each file.
void migrate(const QString& from, const QString& to, const std::function<void(double)>& progress,
             std::stop_token token);

} // namespace LibraryLocation
