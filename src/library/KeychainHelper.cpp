#include "library/KeychainHelper.h"

#include "BuildSettings.h"
#include "platform/SecretStore.h"

namespace {

SecretStore store()
{
    return SecretStore(QString::fromUtf8(BuildSettings::applicationId));
}

} // namespace

namespace KeychainHelper {

bool save(const QString& value, const QString& key)
{
    return store().save(key, value);
}

std::optional<QString> read(const QString& key)
{
    return store().read(key);
}

void remove(const QString& key)
{
    store().remove(key);
}

bool isReachable()
{
    return store().isReachable();
}

} // namespace KeychainHelper
