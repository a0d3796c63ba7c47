#include "library/settings/AppSettings.h"
#include "library/settings/ModelCatalogue.h"
#include "platform/desktop/SettingsStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Choice = ModelCatalogue::Choice;

TEST(ModelCatalogue, EveryProviderButTheLocalServerHasADefaultModel)
{
    for (SummaryProvider provider : allSummaryProviders) {
        const QList<Choice> catalogue = ModelCatalogue::models(provider);
        if (provider == SummaryProvider::local) {
            EXPECT_TRUE(catalogue.isEmpty());
            EXPECT_EQ(ModelCatalogue::defaultModel(provider), "");
        } else {
            ASSERT_FALSE(catalogue.isEmpty());
            EXPECT_EQ(catalogue.first().id, ModelCatalogue::defaultModel(provider));
        }
    }
    EXPECT_EQ(ModelCatalogue::models(SummaryProvider::claude),
              (QList<Choice>{{"claude-opus-5", "Claude Opus 5 (recommended)"},
                             {"claude-sonnet-5", "Claude Sonnet 5"},
                             {"claude-haiku-4-5", "Claude Haiku 4.5"}}));
    EXPECT_EQ(ModelCatalogue::models(SummaryProvider::openrouter).size(), 5);
    EXPECT_EQ(ModelCatalogue::models(SummaryProvider::openrouter).at(4).id, "openai/gpt-5.6-luna");
}

TEST(ModelCatalogue, TheSpeechModelsEndWithTheDefault)
{
    const QList<Choice>& models = ModelCatalogue::speechModels();
    ASSERT_EQ(models.size(), 4);
    EXPECT_EQ(models.first().id, "tiny");
    EXPECT_EQ(models.last().id, QString::fromLatin1(ModelCatalogue::defaultSpeechModel));
    EXPECT_EQ(models.last().id, "large-v3-v20240930_626MB");
}

// The settings read their defaults from the catalogue.
TEST(ModelCatalogue, GivesTheSettingsTheirDefaults)
{
    QTemporaryDir folder;
    SettingsStore store(folder.filePath("Skimwell.json"));
    const AppSettings settings(store);
    EXPECT_EQ(settings.whisperModel(), QString::fromLatin1(ModelCatalogue::defaultSpeechModel));
    for (SummaryProvider provider : allSummaryProviders)
        EXPECT_EQ(settings.model(provider), ModelCatalogue::defaultModel(provider));
}

TEST(ModelCatalogue, ModelDisplayNames)
{
    EXPECT_EQ(ModelCatalogue::displayName("anthropic/claude-sonnet-5"), "claude-sonnet-5");
    EXPECT_EQ(ModelCatalogue::displayName("gpt-5.6-sol"), "gpt-5.6-sol");
    EXPECT_EQ(ModelCatalogue::displayName("mlx-community/Llama-3.2-3B-Instruct-4bit"), "Llama 3.2 3B");
    EXPECT_EQ(ModelCatalogue::displayName("mlx-community/Qwen3-4B-Instruct-2507-4bit"), "Qwen 3 4B");
    EXPECT_EQ(ModelCatalogue::displayName("mlx-community/Other-4bit"), "Other-4bit");
    EXPECT_EQ(ModelCatalogue::displayName(""), "");
}

} // namespace
