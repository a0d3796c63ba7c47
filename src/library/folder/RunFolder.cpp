#include "library/folder/RunFolder.h"

#include "library/folder/LibraryFolder.h"
#include "library/folder/LibraryStore.h"
#include "platform/tasks/Background.h"

// The jobs hold the store, never this: a job may end after the run has.
RunFolder::RunFolder(LibraryFolder& folder)
    : m_store(folder.store())
    , m_folder(&folder)
{
}

QUrl RunFolder::mediaURL() const
{
    return m_store->mediaURL();
}

SerialWorker* RunFolder::worker() const
{
    return m_folder ? &m_folder->m_saveWorker : nullptr;
}

QCoro::Task<bool> RunFolder::writeTranscript(QList<TranscriptSegment> segments, QUuid id) const
{
    SerialWorker* const worker = this->worker();
    if (!worker)
        co_return false;
    auto write = [store = m_store, segments = std::move(segments), id] { return store->writeTranscript(segments, id); };
    const bool written = co_await runOnWorker(*worker, std::move(write));
    co_return written;
}

QCoro::Task<> RunFolder::writeSummary(QString text, QUuid id) const
{
    SerialWorker* const worker = this->worker();
    if (!worker)
        co_return;
    auto write = [store = m_store, text = std::move(text), id] { store->writeSummary(text, id); };
    co_await runOnWorker(*worker, std::move(write));
}

QCoro::Task<> RunFolder::writeThumbnail(QImage image, QUuid id) const
{
    SerialWorker* const worker = this->worker();
    if (!worker)
        co_return;
    auto write = [store = m_store, image = std::move(image), id] { store->writeThumbnail(image, id); };
    co_await runOnWorker(*worker, std::move(write));
}

// Which items refer to the file is the library's to tell, on the main
// thread: the files are chosen here, and only their removal is handed over.
QCoro::Task<> RunFolder::removeAudio(QUuid owner, std::optional<QUrl> audioURL) const
{
    SerialWorker* const worker = this->worker();
    if (!worker)
        co_return;
    auto remove = [files = m_store->removableAudio({{owner, std::move(audioURL)}})] {
        LibraryStore::removeAudioFiles(files);
    };
    co_await runOnWorker(*worker, std::move(remove));
}

void RunFolder::saveManifest() const
{
    if (m_folder)
        m_folder->save();
}
