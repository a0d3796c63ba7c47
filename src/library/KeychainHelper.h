#pragma once

#include <QString>

#include <optional>

/// The API keys of the remote summary providers, one generic-password item per
/// account in the desktop's Secret Service (service: the application id, a
/// build setting). Synchronous, stateless; no operation reports an error.
namespace KeychainHelper {

/// Stores `value` as the key of account `key`, replacing the old item in
/// place. When the new value cannot be stored the old one stays readable.
void save(const QString& value, const QString& key);

/// The stored key of account `key`; none when there is no item, the key store
/// is unreachable or refuses, or the item is not UTF-8. An empty stored key
/// reads as the empty text.
std::optional<QString> read(const QString& key);

/// Removes the item of account `key`, if there is one.
void remove(const QString& key);

} // namespace KeychainHelper
