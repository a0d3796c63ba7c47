#include "library/LibraryRelocation.h"

#include "library/LibraryLocation.h"
#include "library/LibraryMigration.h"
#include "library/RelocationError.h"
#include "platform/Background.h"
#include "platform/CancellationError.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>

#include <QCoroTimer>

#include <chrono>
#include <limits>

RelocationPlan LibraryRelocation::plan(const QUrl& root, const QUrl& destination, int itemCount)
{
    const QString target = QDir::cleanPath(destination.toLocalFile());
    const QString current = QDir::cleanPath(root.toLocalFile());
    const QFileInfo info(target);
    if (!info.isDir())
        throw RelocationError(RelocationError::Case::notAFolder);
    if (target == current)
        throw RelocationError(RelocationError::Case::sameFolder);
    if (target.startsWith(current + '/'))
        throw RelocationError(RelocationError::Case::insideLibrary);
    if (current.startsWith(target == "/" ? target : target + '/'))
        throw RelocationError(RelocationError::Case::containsLibrary);
    if (!info.isWritable())
        throw RelocationError(RelocationError::Case::notWritable);

    const bool adopt = QFileInfo::exists(target + QStringLiteral("/library.json"));
    // A move never replaces or prunes what the user keeps there under the
    // names a library uses.
    if (!adopt && !LibraryLocation::migrationEntries(target).isEmpty())
        throw RelocationError(RelocationError::Case::destinationHoldsLibraryFiles);
    const qint64 size = LibraryLocation::folderSize(root);
    if (!adopt) {
        const QStorageInfo volume(target);
        const qint64 available = volume.isValid() ? volume.bytesAvailable() : std::numeric_limits<qint64>::max();
        if (size >= available)
            throw RelocationError(RelocationError::Case::insufficientSpace, size);
    }
    return RelocationPlan{
        .destination = QUrl::fromLocalFile(target), .itemCount = itemCount, .totalBytes = size, .adoptExisting = adopt};
}

QCoro::Task<> LibraryRelocation::start(QUrl root, RelocationPlan plan, std::function<void()> switchToDestination)
{
    const QPointer<LibraryRelocation> self(this);
    auto stopSource = std::make_shared<std::stop_source>();
    m_task = stopSource;
    setProgress(0.0);
    auto report = [self](double fraction) {
        postToMainThread([self, fraction] {
            if (self && self->m_progress)
                self->setProgress(fraction);
        });
    };
    auto move = [from = root.toLocalFile(), to = plan.destination.toLocalFile(), report,
                 token = stopSource->get_token()] { LibraryLocation::migrate(from, to, report, token); };
    // The wait ends only when the copy has ended (and undone itself after a
    // cancellation), so the library never switches while files still move.
    std::exception_ptr failure;
    try {
        // The copy starts on the next turn of the event loop, so a cancel
        // asked for in the turn that started the move moves nothing.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        throwIfCancelled(stopSource->get_token());
        co_await runInBackground(std::move(move));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure)
        switchToDestination();
    setProgress(std::nullopt);
    m_task.reset();
    if (failure)
        std::rethrow_exception(failure);
}

void LibraryRelocation::cancel()
{
    if (m_task)
        m_task->request_stop();
}

void LibraryRelocation::setProgress(std::optional<double> progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}
