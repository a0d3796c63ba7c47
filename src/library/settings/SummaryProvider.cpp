#include "library/settings/SummaryProvider.h"

QString rawValue(SummaryProvider provider)
{
    switch (provider) {
    case SummaryProvider::builtin:
        return QStringLiteral("builtin");
    case SummaryProvider::openrouter:
        return QStringLiteral("openrouter");
    case SummaryProvider::claude:
        return QStringLiteral("claude");
    case SummaryProvider::openai:
        return QStringLiteral("openai");
    case SummaryProvider::gemini:
        return QStringLiteral("gemini");
    case SummaryProvider::local:
        return QStringLiteral("local");
    }
    return {};
}

std::optional<SummaryProvider> summaryProviderFromRawValue(const QString& text)
{
    for (SummaryProvider provider : allSummaryProviders) {
        if (rawValue(provider) == text)
            return provider;
    }
    return std::nullopt;
}

QString displayName(SummaryProvider provider)
{
    switch (provider) {
    case SummaryProvider::builtin:
        return QStringLiteral("Built-In (On-Device)");
    case SummaryProvider::openrouter:
        return QStringLiteral("OpenRouter");
    case SummaryProvider::claude:
        return QStringLiteral("Claude (Anthropic)");
    case SummaryProvider::openai:
        return QStringLiteral("OpenAI");
    case SummaryProvider::gemini:
        return QStringLiteral("Gemini (Google)");
    case SummaryProvider::local:
        return QStringLiteral("Local Server");
    }
    return {};
}

QString keyPlaceholder(SummaryProvider provider)
{
    // The prefixes with which each vendor's published API keys begin.
    switch (provider) {
    case SummaryProvider::openrouter:
        return QStringLiteral("sk-or-…");
    case SummaryProvider::claude:
        return QStringLiteral("sk-ant-…");
    case SummaryProvider::openai:
        return QStringLiteral("sk-…");
    case SummaryProvider::gemini:
        return QStringLiteral("AIza…");
    case SummaryProvider::builtin:
    case SummaryProvider::local:
        return {};
    }
    return {};
}
