#pragma once

#include <QString>

/// Folder paths as the user sees them.
namespace DisplayPath {

/// `path` with a leading home-folder path written as "~" ("/home/ana/Music"
/// -> "~/Music"); the home folder elsewhere in the path, or a folder that only
/// begins with the same letters ("/home/anabel"), stays as it is.
QString abbreviatingHome(const QString& path, const QString& home);
/// The same for the user's own home folder.
QString abbreviatingHome(const QString& path);

} // namespace DisplayPath
