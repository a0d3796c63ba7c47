#pragma once

#include <QString>

// Moving an entry (a file, a folder or a link) to a new path that names
// nothing yet, also onto another file system.
//
// Usage:
//   QString error;
//   if (!FileMove::move(source, destination, &error)) log(error);
namespace FileMove {

/// Renames `source` to `destination`; where the two lie on different file
/// systems, copies it (links as links, folders with everything in them),
/// checks that the copy holds as many bytes as the original and only then
/// removes the original. On failure the source stays as it was, no partial
/// copy is left, and `error` (when given) holds a user-facing description.
/// An entry already at `destination` is never replaced.
bool move(const QString& source, const QString& destination, QString* error = nullptr);

/// The copy, check and removal that `move` falls back to, on its own.
bool copyThenRemove(const QString& source, const QString& destination, QString* error = nullptr);

} // namespace FileMove
