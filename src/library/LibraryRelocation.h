#pragma once

#include "library/RelocationPlan.h"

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
///   const RelocationPlan plan = LibraryRelocation::plan(root, destination, count);
///   co_await relocation.start(root, plan, [&] { switchTo(plan.destination); });
class LibraryRelocation : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Checks a move of the library at `root`, holding `itemCount` persisted
    /// items, to `destination`; throws RelocationError, changes nothing.
    static RelocationPlan plan(const QUrl& root, const QUrl& destination, int itemCount);

    /// Copies the library at `root` to the plan's folder, verifies it and
    /// removes the originals, then calls `switchToDestination` before the
    /// progress clears. Throws FileError, LibraryLocation::MigrationError or
    /// CancellationError; after a failure the files are where they were.
    QCoro::Task<> start(QUrl root, RelocationPlan plan, std::function<void()> switchToDestination);
    void cancel();

    /// Fraction 0 to 1 of the running move; nothing when none runs.
    std::optional<double> progress() const { return m_progress; }

signals:
    void progressChanged();

private:
    void setProgress(std::optional<double> progress);

    std::optional<double> m_progress;
    std::shared_ptr<std::stop_source> m_task;
};
