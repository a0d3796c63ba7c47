#pragma once

#include "library/folder/ManifestReader.h"
#include "library/folder/VideoItemRecord.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FolderPaths;
class SerialWorker;

/// The library folder's manifest, "library.json": its read, its saves, and
/// what the last read found, which the next save and pruning go by.
///
/// Main thread, but for the writes handed to a worker (on copies of what they
/// write). Failures are logged under "Skimwell.LibraryStore".
///
/// What becomes of a manifest that the last read did not take:
/// - Not there ("no such entry"): the library starts empty.
/// - There but not read (an input/output error, a denied read, not a file):
///   nothing is known of it, so nothing is written over it; `manifestReadError`
///   says why, and the caller opens nothing.
/// - Read and refused (not JSON, another schema version, no item list): the
///   library starts empty, and before the first save replaces it the file is
///   kept beside it as "library.json.refused…", untouched. Such a copy keeps
///   the folder from pruning, and it comes back by itself: every read that
///   finds a manifest of this schema (or none) reads the kept copies too and
///   adds the items of those it can read, which the manifest lacks; a later
///   version that reads another schema does the same with what this one kept.
class ManifestFile
{
public:
    static constexpr auto manifestName = "library.json";
    /// Start of the names under which refused manifests are kept.
    static constexpr auto keptManifestPrefix = "library.json.refused";

    explicit ManifestFile(const FolderPaths& paths);

    /// Writes the manifest atomically, followed by the records the last read
    /// could not decode, unchanged. A manifest refused by the last read is
    /// first kept beside it under a new name; while that copy cannot be made,
    /// the manifest is not replaced. One that could not be read never is.
    void save(const QList<VideoItemRecord>& records);
    /// Like `save`, but the encoding and the write happen on `worker`, in
    /// order, after what it was given before; a write still waiting there is
    /// replaced by this newer one. Keeping a refused manifest happens here first.
    /// The records are shared with the caller, never changed.
    void saveInBackground(const QList<std::shared_ptr<const VideoItemRecord>>& records, SerialWorker& worker);
    /// The records of the manifest, leaving out those that do not decode, with
    /// those of kept copies that now read; nothing when there is no readable
    /// manifest of this schema (the caller then must not prune). The reader
    /// changes the manifest only to add the items of a kept copy, before that
    /// copy goes; it removes what a save that was killed left beside it.
    std::optional<QList<VideoItemRecord>> loadRecords();
    /// The manifest's records alone, without looking for what a killed save
    /// left or for kept copies: for a caller that lists the folder anyway and
    /// hands that to `removeSaveLeftovers` and `addKeptManifests`.
    std::optional<QList<VideoItemRecord>> readRecords();
    /// After a read that was not refused, `records` with those of the kept
    /// copies among `rootEntries` that now read and that the manifest lacks;
    /// the manifest is written with them before those copies go.
    std::optional<QList<VideoItemRecord>> addKeptManifests(std::optional<QList<VideoItemRecord>> records,
                                                           const QStringList& rootEntries);
    /// Why the manifest that the last read found could not be read; nothing
    /// when it was read, refused or not there. Every save fails meanwhile.
    std::optional<QString> manifestReadError() const { return m_manifestReadError; }
    /// Removes, of the entries of a listing of the library folder, the
    /// temporary files of saves that did not end. Any thread, before the next save.
    void removeSaveLeftovers(const QStringList& rootEntries) const;
    /// Whether a listing of the library folder holds a kept refused manifest.
    static bool holdsKeptManifest(const QStringList& rootEntries);

    /// The ids of the records the last read could not decode, in lower case.
    const QSet<QString>& undecodableIds() const { return m_undecodableIds; }
    /// The names of the audio those records refer to, as written in them.
    const QSet<QString>& undecodableAudioNames() const { return m_undecodableAudioNames; }

private:
    QString rootPath() const;
    bool keepRefusedManifestBeforeSaving();
    static bool writeManifest(const QString& path, const QJsonArray& items, const QList<QByteArray>& undecodable);
    std::optional<QList<VideoItemRecord>> refuse(const char* message);
    qsizetype addRecordsNotKnown(ManifestContents contents, QSet<QUuid>& known,
                                 std::optional<QList<VideoItemRecord>>& records);
    bool keepRefusedManifest(QString* error);
    void rememberUndecodable(const ManifestContents::Undecodable& record);

    const FolderPaths& m_paths;
    // What the last read found, for the next save and for pruning.
    bool m_manifestRefused = false;
    std::optional<QString> m_manifestReadError;
    QList<QByteArray> m_undecodableRecords; // the bytes read, written back by every save
    QSet<QString> m_undecodableIds;        // lower case
    QSet<QString> m_undecodableAudioNames; // as written in the records
};
