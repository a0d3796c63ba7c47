#pragma once

#include <QString>

#include <optional>

/// Generic-password items in the desktop's Secret Service (GNOME Keyring,
/// KWallet and the like, over D-Bus), reached through libsecret's synchronous
/// calls. An item is found by exactly two attributes: "service", fixed per
/// store, and "account"; its secret is the text's UTF-8 bytes.
///
/// Only the D-Bus service is ever used: where none is reachable, reads find
/// nothing and saves keep nothing (libsecret's file backend is never chosen).
/// No call reports an error beyond its result; isReachable() tells a
/// missing service from one that refused. Calls block until the service
/// answers; a locked collection may make the desktop ask the user to unlock it.
class SecretStore
{
public:
    explicit SecretStore(QString service);

    /// The secret of `account`, or none when there is no item, the service
    /// cannot be reached or the stored bytes are not UTF-8.
    std::optional<QString> read(const QString& account) const;

    /// Stores `secret` for `account` in the default collection, replacing the
    /// item there in place. Only once the new secret is stored are items of the
    /// same account in other collections removed, so a failed save keeps the
    /// old secret. Returns whether the secret was stored.
    bool save(const QString& account, const QString& secret) const;

    /// Removes every unlocked item of `account`; nothing when there is none.
    void remove(const QString& account) const;

    /// Whether the session has a Secret Service that answers (a keyring
    /// daemon on the D-Bus session bus). Without one nothing can be kept.
    bool isReachable() const;

    QString service() const { return m_service; }

private:
    QString m_service;
};
