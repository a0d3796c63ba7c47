#pragma once

#include <QString>

// Moving an entry (a file, a folder or a link) to a new path that names
// nothing yet, also onto another file system. Nothing at the destination is
// ever replaced or removed: only what the move itself created.
//
// Usage:
//   QString error;
//   if (!FileMove::move(source, destination, &error)) log(error);
namespace FileMove {

/// Renames `source` to `destination` without replacing anything there; where
/// the two lie on different file systems, copies it (links as links, folders
/// with everything in them) beside the destination under a temporary name,
/// checks that the copy holds as many bytes as the original, puts it on disk,
/// gives it its name (again never replacing what appeared there meanwhile)
/// and only then removes the original. On failure the source stays as it
/// was, no partial copy is left, and `error` (when given) holds a
/// user-facing description.
bool move(const QString& source, const QString& destination, QString* error = nullptr);

/// The copy, check and removal that `move` falls back to, on its own.
bool copyThenRemove(const QString& source, const QString& destination, QString* error = nullptr);

} // namespace FileMove
