#pragma once

#include <QByteArray>
#include <QString>

namespace AtomicFile {

/// Writes `bytes` to `path` so that the file on disk is always either the old
/// content or the new one. The new content goes into a temporary file named
/// `path` + ".skimwell-partial-" + six letters or digits beside it, which then
/// replaces the entry at `path`: a symbolic link there is replaced itself, never the file
/// it points at. The file is synced to disk before the rename and its folder after it.
/// Returns false and fills `error` (when given) with a user-facing description on
/// failure; the old file then stays as it was, unless only the folder's sync failed
/// (the new content is in place but not known to be on disk).
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);

/// Puts the folder's entries on disk: a file renamed or created in it is
/// durable only once its folder is. Returns false and fills `error` (when
/// given) with the system's reason on failure.
bool syncFolder(const QString& folder, QString* error = nullptr);

/// Whether `name` has the form of the temporary file that a write for
/// `targetName` leaves behind when the process dies before it ends. The
/// marker in the name keeps the user's own files (such as a ".backup" copy)
/// from ever matching.
bool isLeftoverName(const QString& name, const QString& targetName);

} // namespace AtomicFile
