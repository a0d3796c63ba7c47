#pragma once

#include "services/hub/FileFingerprint.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stop_token>

/// The SHA-256 of large model files, each state of a file read only once.
///
/// The hash a file was found to have is kept beside it in "<file>.verified":
/// a small JSON record of the file's fingerprint (size, modification and
/// status change times, device and inode) and its hash, written atomically.
/// A record whose fingerprint is not the file's present one is ignored, so a
/// file written in place, copied over or replaced is read again. A record
/// beside the file goes where the file goes (removing the models folder takes
/// it along) and no copy of the file can inherit it, since its identity
/// differs.
class VerifiedHashes
{
public:
    /// What reading a file gave: its hash, and its fingerprint while it was
    /// read; none when it changed under the read (the hash then names no state).
    struct Hash {
        QByteArray sha256; ///< lower-case hex
        std::optional<FileFingerprint> fingerprint;
    };

    /// Where the record of `file` is kept.
    static QString recordPath(const QString& file);

    /// The remembered hash of `file` as it is now, or none.
    static std::optional<QByteArray> remembered(const QString& file);

    /// Reads the whole of `file` and hashes it. Blocking: call it off the main
    /// thread. Throws FileError when the file cannot be opened or read, and
    /// CancellationError once `token` is stopped.
    static Hash hash(const QString& file, std::stop_token token);

    /// Remembers `sha256` for `file`, when it still holds what was read (`read`).
    static void remember(const QString& file, const FileFingerprint& read, const QByteArray& sha256);

    /// Forgets the record of `file`.
    static void forget(const QString& file);
};
