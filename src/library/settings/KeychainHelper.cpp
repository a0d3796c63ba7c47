#include "library/settings/KeychainHelper.h"

#include "BuildSettings.h"
#include "platform/desktop/SecretStore.h"

#include <QHash>

namespace {

SecretStore store()
{
    return SecretStore(QString::fromUtf8(BuildSettings::applicationId));
}

} // namespace

namespace KeychainHelper {

std::optional<QString> account(SummaryProvider provider)
{
    switch (provider) {
    case SummaryProvider::openrouter:
        return QStringLiteral("openrouter-api-key");
    case SummaryProvider::claude:
        return QStringLiteral("anthropic-api-key");
    case SummaryProvider::openai:
        return QStringLiteral("openai-api-key");
    case SummaryProvider::gemini:
        return QStringLiteral("gemini-api-key");
    case SummaryProvider::builtin:
    case SummaryProvider::local:
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> apiKey(SummaryProvider provider)
{
    const SecretReading reading = co_await apiKeyReading(provider);
    co_return reading.text();
}

QCoro::Task<SecretReading> apiKeyReading(SummaryProvider provider)
{
    const std::optional<QString> providerAccount = account(provider);
    if (!providerAccount)
        co_return SecretReading::absent();
    co_return co_await read(*providerAccount);
}

QString label(const QString& key)
{
    // Who issued the key, as the user knows the provider.
    static const QHash<QString, QString> issuers{{QStringLiteral("openrouter-api-key"), QStringLiteral("OpenRouter")},
                                                 {QStringLiteral("anthropic-api-key"), QStringLiteral("Anthropic")},
                                                 {QStringLiteral("openai-api-key"), QStringLiteral("OpenAI")},
                                                 {QStringLiteral("gemini-api-key"), QStringLiteral("Gemini")}};
    const QString application = QStringLiteral("Skimwell");
    const auto issuer = issuers.constFind(key);
    return issuer == issuers.cend() ? application + QStringLiteral(": ") + key
                                    : application + QStringLiteral(": ") + *issuer + QStringLiteral(" API key");
}

QCoro::Task<bool> save(QString value, QString key)
{
    QString itemLabel = label(key);
    return store().save(std::move(key), std::move(value), std::move(itemLabel));
}

QCoro::Task<SecretReading> read(QString key)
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
