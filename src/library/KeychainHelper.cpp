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

void save(const QString& value, const QString& key)
{
    store().save(key, value);
}

std::optional<QString> read(const QString& key)
{
    return store().read(key);
}

void remove(const QString& key)
{
    store().remove(key);
}

} // namespace KeychainHelper
