#pragma once

#include <QString>

/// The folders the downloads write into.
namespace DownloadFolder {

/// Makes `path` and the folders above it that are missing; FileError when
/// one cannot be made.
void make(const QString& path);

} // namespace DownloadFolder
