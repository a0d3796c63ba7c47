#pragma once

#include "library/items/TranscriptSegment.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

class FolderPaths;

/// The files of each item, in a folder named by its id: "transcript.json",
/// "summary.md" and "thumb.png"; whether they are there, their reads and their
/// writes, each atomic and synced. Write failures are logged under
/// "Skimwell.LibraryStore". The writes may run on any thread while the folder
/// names stay as they are (`findItemFolders`): a run's go to the folder's worker.
class ItemFiles
{
public:
    static constexpr auto transcriptFileName = "transcript.json";
    static constexpr auto summaryFileName = "summary.md";
    static constexpr auto thumbnailFileName = "thumb.png";

    explicit ItemFiles(const FolderPaths& paths);

    QUrl itemFileURL(const QUuid& id, const QString& name) const;

    bool hasTranscript(const QUuid& id) const;
    bool hasSummary(const QUuid& id) const;
    std::optional<QList<TranscriptSegment>> loadTranscript(const QUuid& id) const;
    /// Returns whether the file was written (a failure is also logged).
    bool writeTranscript(const QList<TranscriptSegment>& segments, const QUuid& id);
    std::optional<QString> loadSummary(const QUuid& id) const;
    void writeSummary(const QString& text, const QUuid& id);
    /// Whether a thumbnail file is there and decodes as an image; nothing when
    /// it could not be read (an error that proves nothing). Any thread.
    static std::optional<bool> isThumbnailImage(const QUrl& file);
    std::optional<QImage> loadThumbnail(const QUuid& id) const;
    /// Writes "thumb.png" once; an existing file is never replaced.
    void writeThumbnail(const QImage& image, const QUuid& id);

    /// Item folders are used in whichever case their names are written: the
    /// entries of a sorted listing of the library folder that name an id in
    /// other than upper case, with none in upper case beside them, name those
    /// ids' folders from now on. Main thread, before the folders are looked at.
    void findItemFolders(const QStringList& rootEntries);
    /// The name of an item's folder: as `findItemFolders` found it, else the
    /// upper-case id. Any thread, while the names stay as they are.
    QString itemFolderName(const QUuid& id) const;
    QString itemFolderPath(const QUuid& id) const;

private:
    QString rootPath() const;
    QString itemFilePath(const QUuid& id, const QString& name) const;
    bool writeItemFile(const QUuid& id, const QString& name, const QByteArray& bytes, QString* error);
    bool isRealItemFolder(const QUuid& id) const;

    const FolderPaths& m_paths;
    QHash<QUuid, QString> m_itemFolderNames; // the folders not named in upper case
};
