#include "library/folder/LibraryRelocation.h"

#include "library/folder/LibraryLocation.h"
#include "library/folder/LibraryMigration.h"
#include "library/folder/RelocationError.h"
#include "platform/files/DiskSpace.h"
#include "platform/files/FileName.h"
#include "platform/tasks/Background.h"
#include "platform/tasks/CancellationError.h"
#include "platform/tasks/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <QCoroTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// By the path's bytes, so a folder below one whose name is not UTF-8 is found.
std::optional<struct stat> statusOf(const QString& path)
{
    struct stat info {};
    if (::stat(FileName::encode(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

} // namespace

RelocationPlan LibraryRelocation::plan(const QUrl& root, const QUrl& destination, int itemCount)
{
    const QString target = QDir::cleanPath(destination.toLocalFile());
    const QString current = QDir::cleanPath(root.toLocalFile());
    const std::optional<struct stat> info = statusOf(target);
    if (!info || !S_ISDIR(info->st_mode))
        throw RelocationError(RelocationError::Case::notAFolder);
    if (target == current)
        throw RelocationError(RelocationError::Case::sameFolder);
    if (target.startsWith(current + '/'))
        throw RelocationError(RelocationError::Case::insideLibrary);
    if (current.startsWith(target == "/" ? target : target + '/'))
        throw RelocationError(RelocationError::Case::containsLibrary);
    if (::access(FileName::encode(target).constData(), W_OK) != 0)
        throw RelocationError(RelocationError::Case::notWritable);

    // What a move cut short left there is cleaned by the next move, never adopted.
    const bool isLeftover = LibraryLocation::holdsUnfinishedCopy(target);
    const bool adopt = !isLeftover && statusOf(target + QStringLiteral("/library.json"));
    // A move never replaces or prunes what the user keeps there under the
    // names a library uses.
    if (!adopt && !isLeftover && !LibraryLocation::migrationEntries(target).isEmpty())
        throw RelocationError(RelocationError::Case::destinationHoldsLibraryFiles);
    const qint64 size = LibraryLocation::folderSize(root);
    if (!adopt) {
        const qint64 available = DiskSpace::available(target).value_or(std::numeric_limits<qint64>::max());
        if (size >= available)
            throw RelocationError(RelocationError::Case::insufficientSpace, size);
    }
    return RelocationPlan{
        .destination = QUrl::fromLocalFile(target), .itemCount = itemCount, .totalBytes = size, .adoptExisting = adopt};
}

// What the main thread and the move's background work share.
struct LibraryRelocation::Running {
    std::stop_source cancel;     // the copy, before its next file
    std::stop_source abandoned;  // the whole move, removal too
    std::mutex mutex;
    std::condition_variable settled;
    bool isWorking = false;
};

QCoro::Task<> LibraryRelocation::runWork(std::shared_ptr<Running> running, std::function<void()> work)
{
    {
        const std::lock_guard lock(running->mutex);
        running->isWorking = true;
    }
    std::function<void()> counted = [running, work = std::move(work)] {
        struct Settle {
            Running& running;
            ~Settle()
            {
                const std::lock_guard lock(running.mutex);
                running.isWorking = false;
                running.settled.notify_all();
            }
        } settle{*running};
        work();
    };
    QCoro::Task<> background = runInBackground(std::move(counted));
    co_await std::move(background);
}

QCoro::Task<> LibraryRelocation::start(QUrl root, RelocationPlan plan, std::function<void()> rememberDestination,
                                       std::function<void()> switchToDestination)
{
    const QPointer<LibraryRelocation> self(this);
    auto running = std::make_shared<Running>();
    m_running = running;
    setProgress(0.0);
    auto report = [self](double fraction) {
        postToMainThread([self, fraction] {
            if (self && self->m_progress)
                self->setProgress(fraction);
        });
    };
    // Named, not temporaries of the awaited expressions: the frame keeps them.
    auto copied = std::make_shared<std::optional<LibraryLocation::VerifiedCopy>>();
    std::function<void()> copy = [copied, from = root.toLocalFile(), to = plan.destination.toLocalFile(), report,
                                  token = running->cancel.get_token()] {
        copied->emplace(LibraryLocation::copyLibrary(from, to, report, token));
    };
    std::function<void()> removeOriginals = [copied, stop = running->abandoned.get_token()] {
        LibraryLocation::removeOriginals(**copied, stop);
    };
    // The waits end only when the work has ended (and undone itself after a
    // cancellation), so the library never switches while files still move.
    std::exception_ptr failure;
    try {
        // The copy starts on the next turn of the event loop, so a cancel
        // asked for in the turn that started the move moves nothing.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        throwIfCancelled(running->cancel.get_token());
        QCoro::Task<> copying = runWork(running, std::move(copy));
        co_await std::move(copying);
        if (!self)
            co_return;
        try {
            // Abandoned once the copy was whole: the old folder stays the library.
            throwIfCancelled(running->abandoned.get_token());
            rememberDestination();
        } catch (...) {
            LibraryLocation::keepOriginals(**copied);
            throw;
        }
        QCoro::Task<> removing = runWork(running, std::move(removeOriginals));
        co_await std::move(removing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const bool isAbandoned = running->abandoned.stop_requested();
    if (!failure && !isAbandoned)
        switchToDestination();
    setProgress(std::nullopt);
    m_running.reset();
    if (failure)
        std::rethrow_exception(failure);
    throwIfCancelled(running->abandoned.get_token());
}

void LibraryRelocation::cancel()
{
    if (m_running)
        m_running->cancel.request_stop();
}

void LibraryRelocation::abandon()
{
    if (!m_running)
        return;
    const std::shared_ptr<Running> running = m_running;
    running->abandoned.request_stop();
    running->cancel.request_stop();
    std::unique_lock lock(running->mutex);
    running->settled.wait(lock, [&] { return !running->isWorking; });
}

void LibraryRelocation::setProgress(std::optional<double> progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}
