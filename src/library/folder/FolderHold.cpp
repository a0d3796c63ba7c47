/*
 * Keeps one library folder at a time locked for this process and, when a lock can't be had, turns
 * the lock's state into a sentence to show.
 */
#include "library/folder/FolderHold.h"

#include "platform/files/FolderLock.h"

#include <QDir>

FolderHold::FolderHold() = default;

// Defined here, where FolderLock is a complete type, as the unique_ptr member needs it to delete
// the lock.
FolderHold::~FolderHold() = default;

// The folder before goes first, for it may be this one.
std::optional<QString> FolderHold::take(const QUrl& folder)
{
    m_lock.reset();
    QDir().mkpath(folder.toLocalFile());
    auto lock = std::make_unique<FolderLock>(QDir::cleanPath(folder.toLocalFile()));
    if (lock->state() == FolderLock::State::held) {
        m_lock = std::move(lock);
        return std::nullopt;
    }
    // The refused lock goes on return and m_lock stays empty, so after a failure neither the
    // former folder nor this one is held.
    return heldFolderSentence(*lock);
}

QString FolderHold::heldFolderSentence(const FolderLock& lock)
{
    if (lock.state() == FolderLock::State::failed)
        return QStringLiteral("The library folder couldn't be locked for Skimwell (%1), so it wasn't opened: another "
                              "computer or user may have it open.")
            .arg(lock.error());
    const FolderLock::Holder& holder = lock.holder();
    if (!holder.isKnown())
        return QStringLiteral("This library is open in Skimwell on another computer or for another user.");
    return QStringLiteral("This library is open in Skimwell on “%1” for the user “%2” (process %3).")
        .arg(holder.host, holder.user, QString::number(holder.processId));
}
