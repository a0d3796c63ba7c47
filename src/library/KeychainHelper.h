#pragma once

#include <QString>

#include <optional>

/// The API keys of the remote summary providers, one generic-password item per
/// account in the desktop's Secret Service (service: the application id, a
/// build setting). Synchronous, stateless; only save() and isReachable()
/// tell whether a key could be kept, for the settings window to say so.
namespace KeychainHelper {

/// Stores `value` as the key of account `key`, replacing the old item in
/// place. When the new value cannot be stored the old one stays readable.
/// Returns whether it was stored.
bool save(const QString& value, const QString& key);

/// The stored key of account `key`; none when there is no item, the key store
/// is unreachable or refuses, or the item is not UTF-8. An empty stored key
/// reads as the empty text.
std::optional<QString> read(const QString& key);

/// Removes the item of account `key`, if there is one.
void remove(const QString& key);

/// Whether a key store answers at all; without one no key can be kept
/// (nothing falls back to a file).
bool isReachable();

} // namespace KeychainHelper
