#pragma once

// The key store's coroutines, awaited where a test needs the answer at once.
//
//   storeKey("sk-ant-key", "anthropic-api-key");
//   EXPECT_EQ(readKey("anthropic-api-key"), "sk-ant-key");
//   EXPECT_EQ(storedApiKey(SummaryProvider::claude), "sk-ant-key");

#include "library/settings/KeychainHelper.h"
#include "support/WaitForTask.h"

inline bool storeKey(const QString& value, const QString& account)
{
    return waitForTask(KeychainHelper::save(value, account));
}

/// The key's text when it is readable.
inline std::optional<QString> readKey(const QString& account)
{
    return waitForTask(KeychainHelper::read(account)).text();
}

inline SecretReading keyReading(const QString& account)
{
    return waitForTask(KeychainHelper::read(account));
}

inline void removeKey(const QString& account)
{
    waitForTask(KeychainHelper::remove(account));
}

inline std::optional<QString> storedApiKey(SummaryProvider provider)
{
    return waitForTask(KeychainHelper::apiKey(provider));
}
