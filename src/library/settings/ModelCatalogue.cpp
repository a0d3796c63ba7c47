#include "library/settings/ModelCatalogue.h"

namespace {

const QList<ModelCatalogue::Choice>& onDeviceModels()
{
    static const QList<ModelCatalogue::Choice> models{
        {"mlx-community/Qwen3-4B-Instruct-2507-4bit", "Qwen 3 4B — best quality (recommended)"},
        {"mlx-community/Llama-3.2-3B-Instruct-4bit", "Llama 3.2 3B — smaller, faster"},
    };
    return models;
}

} // namespace

const QList<ModelCatalogue::Choice>& ModelCatalogue::speechModels()
{
    static const QList<Choice> models{
        {QStringLiteral("tiny"), QStringLiteral("tiny — fastest, least accurate (~75 MB)")},
        {QStringLiteral("base"), QStringLiteral("base — good balance (~140 MB)")},
        {QStringLiteral("small"), QStringLiteral("small — better accuracy (~460 MB)")},
        {QString::fromLatin1(defaultSpeechModel), QStringLiteral("large-v3 — best accuracy, multilingual (626 MB)")},
    };
    return models;
}

QList<ModelCatalogue::Choice> ModelCatalogue::models(SummaryProvider provider)
{
    switch (provider) {
    case SummaryProvider::builtin:
        return onDeviceModels();
    case SummaryProvider::openrouter:
        return {
            {"openrouter/free", "OpenRouter Free model (recommended)"},
            {"anthropic/claude-opus-5", "Claude Opus 5"},
            {"anthropic/claude-sonnet-5", "Claude Sonnet 5"},
            {"openai/gpt-5.6-sol", "GPT-5.6 Sol"},
            {"openai/gpt-5.6-luna", "GPT-5.6 Luna"},
        };
    case SummaryProvider::claude:
        return {
            {"claude-opus-5", "Claude Opus 5 (recommended)"},
            {"claude-sonnet-5", "Claude Sonnet 5"},
            {"claude-haiku-4-5", "Claude Haiku 4.5"},
        };
    case SummaryProvider::openai:
        return {
            {"gpt-5.6-sol", "GPT-5.6 Sol (recommended)"},
            {"gpt-5.6-terra", "GPT-5.6 Terra"},
            {"gpt-5.6-luna", "GPT-5.6 Luna"},
        };
    case SummaryProvider::gemini:
        return {
            {"gemini-3.5-flash", "Gemini 3.5 Flash (recommended)"},
            {"gemini-3.1-pro-preview", "Gemini 3.1 Pro"},
            {"gemini-3.5-flash-lite", "Gemini 3.5 Flash-Lite"},
        };
    case SummaryProvider::local:
        return {};
    }
    return {};
}

QString ModelCatalogue::defaultModel(SummaryProvider provider)
{
    const QList<Choice> catalogue = models(provider);
    return catalogue.isEmpty() ? QString() : catalogue.first().id;
}

QString ModelCatalogue::displayName(const QString& modelID)
{
    for (const Choice& choice : onDeviceModels()) {
        if (choice.id == modelID)
            return choice.name.section(QStringLiteral(" — "), 0, 0);
    }
    return modelID.section(u'/', -1);
}
