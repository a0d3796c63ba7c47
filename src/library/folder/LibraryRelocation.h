#pragma once

#include "library/folder/RelocationPlan.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

/// Moving a library folder: checking a destination, the copy in the
/// background with its progress, and its cancellation. The library model owns
/// one and switches folders when a move has ended well. Main thread only.
///
/// A move has two steps with one durable point between them: the copy (made
/// whole and verified, with "library.json" last), then the new folder is
/// remembered on disk, and only then do the originals go. So a move cut short
/// anywhere leaves a whole library in the folder the next start opens.
///
///   const RelocationPlan plan = LibraryRelocation::plan(root, destination, count);
///   co_await relocation.start(root, plan, [&] { remember(plan.destination); },
///                             [&] { switchTo(plan.destination); });
class LibraryRelocation : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Checks a move of the library at `root`, holding `itemCount` persisted
    /// items, to `destination`; throws RelocationError, changes nothing.
    static RelocationPlan plan(const QUrl& root, const QUrl& destination, int itemCount);

    /// Copies the library at `root` to the plan's folder and verifies it,
    /// calls `rememberDestination` (which throws when the new place cannot be
    /// kept; the originals then stay), removes the originals, then calls
    /// `switchToDestination` before the progress clears. Throws FileError,
    /// LibraryLocation::MigrationError or CancellationError; after a failure
    /// the files are where they were.
    QCoro::Task<> start(QUrl root, RelocationPlan plan, std::function<void()> rememberDestination,
                        std::function<void()> switchToDestination);
    /// Cancels the copy before its next file; once the copy is whole, the
    /// move runs to its end.
    void cancel();
    /// For the end of the process: stops the move at its next file, the
    /// removal of the originals too, and waits until its files are settled
    /// (the copy undone, or the originals partly removed after the new place
    /// was remembered), so no work is left running. The move then switches
    /// nowhere.
    void abandon();

    /// Fraction 0 to 1 of the running move; nothing when none runs.
    std::optional<double> progress() const { return m_progress; }

signals:
    void progressChanged();

private:
    void setProgress(std::optional<double> progress);

    struct Running;
    /// Runs `work` in the background, counted so that abandon() can wait for it.
    static QCoro::Task<> runWork(std::shared_ptr<Running> running, std::function<void()> work);

    std::optional<double> m_progress;
    std::shared_ptr<Running> m_running;
};
