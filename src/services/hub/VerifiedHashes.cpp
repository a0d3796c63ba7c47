/*
 * Computes a file's SHA-256 and keeps it in a small JSON record beside the file, tied to the
 * fingerprint the file had. A caller asks remembered first, runs hash when that gives none, and
 * passes the result to remember if it came with a fingerprint. A missing, damaged or outdated
 * record reads as none, so losing one costs no more than another read of the file.
 */
#include "services/hub/VerifiedHashes.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/FileError.h"
#include "platform/tasks/CancellationError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A record is a few hundred bytes; anything longer is not one.
constexpr qint64 recordLimitBytes = 4096;
constexpr qint64 readChunkBytes = 1024 * 1024;

// Nanosecond times need the text form: 1,700,000,000 s is 1.7e18 ns, far above 2^53, which is
// about 9.0e15.
QJsonObject encoded(const FileFingerprint& fingerprint, const QByteArray& sha256)
{
    // Integers as text: JSON numbers lose precision beyond 2^53.
    return {
        {QStringLiteral("size"), QString::number(fingerprint.size)},
        {QStringLiteral("modifiedNs"), QString::number(fingerprint.modifiedNs)},
        {QStringLiteral("changedNs"), QString::number(fingerprint.changedNs)},
        {QStringLiteral("device"), QString::number(fingerprint.device)},
        {QStringLiteral("inode"), QString::number(fingerprint.inode)},
        {QStringLiteral("sha256"), QString::fromLatin1(sha256)},
    };
}

std::optional<FileFingerprint> decodedFingerprint(const QJsonObject& object)
{
    bool ok[5] = {};
    const auto field = [&object](const char* name) { return object.value(QLatin1String(name)).toString(); };
    // A field that is missing or not text reads as an empty string, whose conversion fails; this
    // is how an empty object ends as none.
    FileFingerprint fingerprint{field("size").toLongLong(&ok[0]), field("modifiedNs").toLongLong(&ok[1]),
                                field("changedNs").toLongLong(&ok[2]), field("device").toULongLong(&ok[3]),
                                field("inode").toULongLong(&ok[4])};
    for (bool each : ok) {
        if (!each)
            return std::nullopt;
    }
    return fingerprint;
}

FileError unreadable(const QString& file, const QString& reason)
{
    return FileError(QStringLiteral("The file %1 could not be read: %2").arg(file, reason), reason);
}

} // namespace

QString VerifiedHashes::recordPath(const QString& file)
{
    return file + QStringLiteral(".verified");
}

std::optional<QByteArray> VerifiedHashes::remembered(const QString& file)
{
    QFile record(recordPath(file));
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A record longer than the limit is cut off here and, left incomplete, parses to an empty
    // object.
    const QJsonObject object = QJsonDocument::fromJson(record.read(recordLimitBytes)).object();
    const std::optional<FileFingerprint> kept = decodedFingerprint(object);
    const std::optional<FileFingerprint> now = FileFingerprint::ofPath(file);
    const QByteArray sha256 = object.value(QStringLiteral("sha256")).toString().toLatin1();
    if (!kept || !now || *kept != *now || sha256.size() != 64)
        return std::nullopt;
    return sha256;
}

VerifiedHashes::Hash VerifiedHashes::hash(const QString& file, std::stop_token token)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw unreadable(file, input.errorString());
    // Taken from the open handle, so both fingerprints describe the file being read even if its
    // name passes to another file meanwhile.
    const std::optional<FileFingerprint> before = FileFingerprint::ofDescriptor(input.handle());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(readChunkBytes, Qt::Uninitialized);
    for (;;) {
        // Checked once per chunk, so a cancel waits for at most one read of up to 1 MiB.
        throwIfCancelled(token);
        const qint64 length = input.read(chunk.data(), chunk.size());
        if (length < 0)
            throw unreadable(file, input.errorString());
        if (length == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), length));
    }
    const std::optional<FileFingerprint> after = FileFingerprint::ofDescriptor(input.handle());
    // Both must be present, since two empty optionals would compare equal.
    const bool steady = before && after && *before == *after;
    return {hash.result().toHex(), steady ? before : std::nullopt};
}

void VerifiedHashes::remember(const QString& file, const FileFingerprint& read, const QByteArray& sha256)
{
    const std::optional<FileFingerprint> now = FileFingerprint::ofPath(file);
    // The status change time may differ, as after a rename: a file hashed with change time 100 and
    // renamed at 200 is recorded with 200, the value remembered will then find.
    if (!now || !now->sameContentAs(read))
        return;
    // A record that cannot be written only costs a read at the next check.
    AtomicFile::write(recordPath(file), QJsonDocument(encoded(*now, sha256)).toJson(QJsonDocument::Compact));
}

void VerifiedHashes::forget(const QString& file)
{
    QFile::remove(recordPath(file));
}
