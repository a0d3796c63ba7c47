#pragma once

#include "library/folder/VideoItemRecord.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>

/// What one read of "library.json" found.
struct ManifestContents {
    enum class Outcome {
        read,          // a manifest of this schema with an item list
        unreadable,    // not JSON, no whole-number schema version, not an object
        otherVersion,  // a whole-number schema version other than 1
        noItemList,    // schema version 1 without an item list
    };
    Outcome outcome = Outcome::unreadable;
    qint64 schemaVersion = 0; // as written, for otherVersion
    /// A record that does not decode: as Qt reads it, and its bytes as written.
    struct Undecodable {
        QJsonValue value;
        QByteArray text;
        bool operator==(const Undecodable&) const = default;
    };
    QList<VideoItemRecord> records;  // in file order
    QList<Undecodable> undecodable;  // in file order
};

/// Decodes the manifest's text. Large manifests are read with a SIMD JSON
/// parser straight into records, spread over the thread pool; a text that
/// parser refuses, and every record it cannot decode, is read again with
/// QJsonDocument, so the outcome is always the one Qt's reader gives.
class ManifestReader
{
public:
    /// Bytes that must be readable past the end of the text handed to `read`;
    /// a buffer without them is copied first.
    static std::size_t padding();

    static ManifestContents read(const QByteArray& bytes);
    /// The same outcome through QJsonDocument alone.
    static ManifestContents readWithQt(const QByteArray& bytes);
};
