#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

/// What tells one state of a file from another without reading it: its size,
/// the times of its last content and status changes (nanoseconds), and its
/// identity on the system (device and inode). A file written in place, copied
/// over, truncated or replaced by another gets another fingerprint; the
/// status change time also catches a writer that puts the old modification
/// time back.
struct FileFingerprint {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;

    /// The fingerprint of the open file `descriptor`, or none when it cannot be read.
    static std::optional<FileFingerprint> ofDescriptor(int descriptor);
    /// The fingerprint of the regular file at `path` (links followed), or none.
    static std::optional<FileFingerprint> ofPath(const QString& path);

    /// The same file with the same content, whatever happened to its name
    /// (a rename changes only the status change time).
    bool sameContentAs(const FileFingerprint& other) const
    {
        return size == other.size && modifiedNs == other.modifiedNs && device == other.device
            && inode == other.inode;
    }

    bool operator==(const FileFingerprint&) const = default;
};
