/*
 * Forwards each call to a SecretStore built on the spot for the application id, so no store is
 * kept between calls; save() takes the value first but hands the key over first.
 */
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

QCoro::Task<bool> save(QString value, QString key)
{
    return store().save(std::move(key), std::move(value));
}

QCoro::Task<std::optional<QString>> read(QString key)
{
    return store().read(std::move(key));
}

QCoro::Task<> remove(QString key)
{
    return store().remove(std::move(key));
}

QCoro::Task<bool> isReachable()
{
    return store().isReachable();
}

} // namespace KeychainHelper
