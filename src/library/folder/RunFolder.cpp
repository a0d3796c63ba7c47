#include "library/folder/RunFolder.h"

#include "library/folder/LibraryFolder.h"
#include "library/folder/LibraryStore.h"
#include "platform/tasks/Background.h"

#include <type_traits>

RunFolder::RunFolder(LibraryFolder& folder)
    : m_store(folder.store())
    , m_folder(&folder)
{
}

QUrl RunFolder::mediaURL() const
{
    return m_store->paths().mediaURL();
}

SerialWorker* RunFolder::worker() const
{
    return m_folder ? &m_folder->m_saveWorker : nullptr;
}

namespace {

// Hands `job` to the worker and awaits its end: whether it wrote (a job that
// answers nothing wrote when it ran); false without a worker, the library gone.
// The jobs hold copies and the store, never this: a job may end after the run.
template<typename Job>
QCoro::Task<bool> handOver(SerialWorker* worker, Job job)
{
    if (!worker)
        co_return false;
    if constexpr (std::is_void_v<std::invoke_result_t<Job&>>) {
        co_await runOnWorker(*worker, std::move(job));
        co_return true;
    } else {
        const bool written = co_await runOnWorker(*worker, std::move(job));
        co_return written;
    }
}

} // namespace

QCoro::Task<bool> RunFolder::writeTranscript(QList<TranscriptSegment> segments, QUuid id) const
{
    auto write = [store = m_store, segments = std::move(segments), id] { return store->itemFiles().writeTranscript(segments, id); };
    return handOver(worker(), std::move(write));
}

QCoro::Task<> RunFolder::writeSummary(QString text, QUuid id) const
{
    auto write = [store = m_store, text = std::move(text), id] { store->itemFiles().writeSummary(text, id); };
    co_await handOver(worker(), std::move(write));
}

QCoro::Task<> RunFolder::writeThumbnail(QImage image, QUuid id) const
{
    auto write = [store = m_store, image = std::move(image), id] { store->itemFiles().writeThumbnail(image, id); };
    co_await handOver(worker(), std::move(write));
}

// Which items refer to the file is the library's to tell, on the main
// thread: the files are chosen here, and only their removal is handed over.
QCoro::Task<> RunFolder::removeAudio(QUuid owner, std::optional<QUrl> audioURL) const
{
    if (!m_folder)
        co_return;
    auto remove = [files = m_store->pruning().removableAudio({{owner, std::move(audioURL)}})] {
        FolderPruning::removeAudioFiles(files);
    };
    co_await handOver(worker(), std::move(remove));
}

void RunFolder::saveManifest() const
{
    if (m_folder)
        m_folder->save();
}
