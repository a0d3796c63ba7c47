#pragma once

#include <QFileDevice>
#include <QString>

#include <optional>

/// How much room a disk has left, and what to tell the user when it has none.
namespace DiskSpace {

/// The bytes that this process may still write on the disk that holds
/// `path` (a file or folder that exists), or none when it cannot be told.
std::optional<qint64> available(const QString& path);

/// A size in its largest unit of 1024, to one decimal: "80.5 MB", "2 GB".
QString sizeText(qint64 bytes);

/// "The disk that holds /home/ann/Media is full."
QString fullSentence(const QString& folder);

/// "The disk that holds /home/ann/Media has no room for the file: it needs
/// 80.5 MB and 12.3 MB are free."
QString noRoomSentence(const QString& folder, qint64 needed, qint64 free);

/// Why writing to `file` failed, as a sentence that names the file: a full
/// disk says so and where, instead of the system's "Unknown error".
QString writeFailure(const QFileDevice& file);

} // namespace DiskSpace
