#pragma once

#include <QString>

// Removal that never follows a symbolic link: a link is removed itself, never
// the file or folder it points to.
namespace SafeRemoval {

/// Whether `path`, after removing dot segments, lies strictly inside `root`.
/// Symbolic links are not resolved; this compares normalised paths only.
bool isInside(const QString& root, const QString& path);

/// Whether an entry exists at `path`; a symbolic link counts itself, whether
/// or not its target exists.
bool entryExists(const QString& path);

/// Removes `path` (a file, a link, or a folder with everything in it) when it
/// lies strictly inside `root` and no folder between `root` and `path` is a
/// symbolic link, so nothing outside `root` can be reached. Returns whether the
/// entry is gone afterwards; a missing entry counts as removed.
bool removeInside(const QString& root, const QString& path);

} // namespace SafeRemoval
