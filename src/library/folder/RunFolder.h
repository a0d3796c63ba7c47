#pragma once

#include "library/items/TranscriptSegment.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

class LibraryFolder;
class LibraryStore;
class SerialWorker;

/// The open library folder as one processing run sees it: where downloads
/// go, the item's files and the removal of its downloaded audio, and the
/// manifest's save. Every write goes to the folder's one worker, in order
/// with the manifest's saves; what it needs from the main thread is copied
/// there before it is handed over, and the run awaits its end, whole or not
/// at all, while the main thread goes on.
///
/// A run keeps the folder it started with: this holds that folder's store
/// (its paths, its folder names, what keeps a file from removal), so a
/// switch to another folder meanwhile changes nothing of where the run
/// writes. The library's folder object, which owns the worker, is only
/// watched: once it is gone nothing more is handed over, a write answers
/// that nothing was written, and a save does nothing. Main thread.
class RunFolder
{
public:
    /// The folder `folder` has open now; it must have one (`LibraryFolder::store`).
    explicit RunFolder(LibraryFolder& folder);

    QUrl mediaURL() const;
    /// Answers whether the transcript is on disk.
    QCoro::Task<bool> writeTranscript(QList<TranscriptSegment> segments, QUuid id) const;
    QCoro::Task<> writeSummary(QString text, QUuid id) const;
    /// Writes "thumb.png" once; an existing file is never replaced.
    QCoro::Task<> writeThumbnail(QImage image, QUuid id) const;
    /// Removes the item's downloaded audio unless another item refers to it;
    /// which items do is asked as this is called.
    QCoro::Task<> removeAudio(QUuid owner, std::optional<QUrl> audioURL) const;
    /// Writes the manifest from the library's persisted items, in the background.
    void saveManifest() const;

private:
    /// The worker of the library's folder; none once that is gone.
    SerialWorker* worker() const;

    std::shared_ptr<LibraryStore> m_store;
    QPointer<LibraryFolder> m_folder;
};
