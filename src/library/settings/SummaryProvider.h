#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

/// The back end that writes an item's summary: the on-device language model or
/// one of the services reached over HTTP. Stored, recorded on items and sent
/// with usage events by its raw value, never by its display name.
enum class SummaryProvider {
    builtin,
    openrouter,
    claude,
    openai,
    gemini,
    local,
};

/// Every provider, in the order the settings window lists them.
inline constexpr std::array<SummaryProvider, 6> allSummaryProviders{
    SummaryProvider::builtin, SummaryProvider::openrouter, SummaryProvider::claude,
    SummaryProvider::openai,  SummaryProvider::gemini,     SummaryProvider::local,
};

/// The stored value: "builtin", "openrouter", "claude", "openai", "gemini" or
/// "local". It is also the provider's id.
QString rawValue(SummaryProvider provider);

/// The provider whose raw value is exactly `text` (case-sensitive); none for
/// any other text, the empty text and display names included.
std::optional<SummaryProvider> summaryProviderFromRawValue(const QString& text);

/// The name shown to the user, e.g. "Claude (Anthropic)".
QString displayName(SummaryProvider provider);

/// The placeholder of the empty API-key field: the vendor's key prefix and an
/// ellipsis; empty for the providers that take no key.
QString keyPlaceholder(SummaryProvider provider);

inline size_t qHash(SummaryProvider provider, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(provider), seed);
}
