#pragma once

#include "platform/desktop/SecretReading.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

/// Generic-password items in the desktop's Secret Service (GNOME Keyring,
/// KWallet and the like, over D-Bus), reached through libsecret's asynchronous
/// calls on the main thread. An item is found by exactly two attributes:
/// "service", fixed per store, and "account"; its secret is the text's UTF-8
/// bytes.
///
/// The service may ask the user something before it answers (unlock a
/// keyring, choose a password for a new one) and waits as long as the user
/// takes, so every call is a coroutine: the window keeps running meanwhile.
/// A prompt the user cancels ends the call as a refusal.
///
/// Only the D-Bus service is ever used: where none is reachable, reads are
/// unanswered and saves keep nothing (libsecret's file backend is never
/// chosen). No call reports an error beyond its result; isReachable() tells a
/// missing service from one that refused.
///
/// Each call copies what it needs before it first waits, so a store may be a
/// temporary.
class SecretStore
{
public:
    explicit SecretStore(QString service);

    /// What the service holds for `account`: its text; that it holds bytes
    /// that are not UTF-8; that it holds no item; or no answer (no service, a
    /// failed call, a locked item whose unlock prompt was dismissed). A
    /// locked item is unlocked first, which may prompt the user.
    QCoro::Task<SecretReading> read(QString account) const;

    /// Stores `secret` for `account` in the default collection, replacing the
    /// item there in place. Only once the new secret is stored are items of the
    /// same account in other collections removed, so a failed save keeps the
    /// old secret. `label` is what a keyring manager lists the item by (the
    /// account when empty). Returns whether the secret was stored.
    QCoro::Task<bool> save(QString account, QString secret, QString label = {}) const;

    /// Removes every unlocked item of `account`; nothing when there is none.
    QCoro::Task<> remove(QString account) const;

    /// Whether the session has a Secret Service that answers (a keyring
    /// daemon on the D-Bus session bus). Without one nothing can be kept.
    QCoro::Task<bool> isReachable() const;

    QString service() const { return m_service; }

    /// Calls of any store that have not finished yet.
    static int pendingCalls();

    /// At quit: lets the calls still running finish for at most `bound` (a key
    /// typed just before quitting is still stored), then cancels the rest, so
    /// a prompt nobody answers cannot hold the process.
    static void finishPending(std::chrono::milliseconds bound);

private:
    QString m_service;
};
