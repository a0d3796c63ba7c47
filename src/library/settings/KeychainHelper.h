#pragma once

#include "library/settings/SummaryProvider.h"
#include "platform/desktop/SecretReading.h"

#include <QCoroTask>
#include <QString>

#include <optional>

/// The API keys of the remote summary providers, one generic-password item per
/// account in the desktop's Secret Service (service: the application id, a
/// build setting). Stateless. Every operation is a coroutine on the main
/// thread: the key store may ask the user something (unlock it, create a
/// keyring) and wait as long as the user takes, and the window must keep
/// running meanwhile. Only save() and isReachable() tell whether a key could
/// be kept, for the settings window to say so.
namespace KeychainHelper {

/// The account of the provider's API key; none for builtin and local, which need no key.
std::optional<QString> account(SummaryProvider provider);

/// The provider's stored API key, to send with a request; none without an
/// account (the key store is not asked) or without a readable key. The key
/// store may first ask the user to unlock it: the wait does not hold the
/// event loop.
QCoro::Task<std::optional<QString>> apiKey(SummaryProvider provider);

/// What the key store answered for the provider's API key: `absent` without
/// an account (the key store is not asked). A run tells the user apart "no
/// key" from a key the store holds but did not give out.
QCoro::Task<SecretReading> apiKeyReading(SummaryProvider provider);

/// What the keyring lists the item of account `key` by, naming the
/// application and the key's provider ("Skimwell: Anthropic API key"); the
/// account stays the item's attribute.
QString label(const QString& key);

/// Stores `value` as the key of account `key`, labelled by label(), replacing the old item in
/// place. When the new value cannot be stored (refused, or the user cancelled
/// the key store's prompt) the old one stays readable. Returns whether it was
/// stored.
QCoro::Task<bool> save(QString value, QString key);

/// What the key store holds for account `key`: the key's text (an empty
/// stored key reads as the empty text), a key that is not UTF-8 text, no
/// key, or no answer (unreachable, locked and not unlocked, refused). Only
/// the answer "no key" means there is none.
QCoro::Task<SecretReading> read(QString key);

/// Removes the item of account `key`, if there is one.
QCoro::Task<> remove(QString key);

/// Whether a key store answers at all; without one no key can be kept
/// (nothing falls back to a file).
QCoro::Task<bool> isReachable();

} // namespace KeychainHelper
