#include "library/AppSettings.h"

#include "platform/SettingsStore.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace AppSettings;

class AppSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { SettingsStore::shared().clear(); }
    void TearDown() override { SettingsStore::shared().clear(); }
    static void store(const char* key, const QVariant& value) { SettingsStore::shared().setValue(key, value); }
};

TEST_F(AppSettingsTest, AnEmptyStoreGivesTheDefaults)
{
    EXPECT_EQ(whisperModel(), "large-v3-v20240930_626MB");
    EXPECT_TRUE(preferYouTubeCaptions());
    EXPECT_TRUE(keepDownloadedAudio());
    EXPECT_TRUE(chunkLongTranscripts());
    EXPECT_EQ(summaryProvider(), SummaryProvider::builtin);
    EXPECT_EQ(model(summaryProvider()), "mlx-community/Qwen3-4B-Instruct-2507-4bit");
    EXPECT_EQ(model(SummaryProvider::openrouter), "openrouter/free");
    EXPECT_EQ(model(SummaryProvider::claude), "claude-opus-5");
    EXPECT_EQ(model(SummaryProvider::openai), "gpt-5.6-sol");
    EXPECT_EQ(model(SummaryProvider::gemini), "gemini-3.5-flash");
    EXPECT_EQ(model(SummaryProvider::local), "");
    EXPECT_FALSE(summaryPrompt());
    EXPECT_FALSE(summaryLanguage());
    EXPECT_EQ(ytDlpChannel(), YtDlpChannel::stable);
    EXPECT_EQ(localServerURL(), "http://localhost:11434/v1");
    EXPECT_FALSE(boolValue(Keys::didSeeWelcomeIntro, false));
    EXPECT_EQ(doubleValue(Keys::summaryTextScale, defaultTextScale), 1.0);
}

TEST_F(AppSettingsTest, UsableStoredValuesAreRead)
{
    store(Keys::whisperModel, QString("base"));
    store(Keys::preferYouTubeCaptions, false);
    store(Keys::keepDownloadedAudio, false);
    store(Keys::chunkLongTranscripts, true);
    store(Keys::summaryProvider, QString("claude"));
    store(Keys::claudeModel, QString("  claude-sonnet-5 "));
    store(Keys::localModel, QString("llama3"));
    store(Keys::summaryPrompt, QString("  Summarise {transcript}"));
    store(Keys::summaryLanguage, QString("English"));
    store(Keys::ytDlpChannel, QString("nightly"));
    store(Keys::summaryTextScale, 2); // a whole number comes back from the store as an integer

    EXPECT_EQ(whisperModel(), "base");
    EXPECT_FALSE(preferYouTubeCaptions());
    EXPECT_FALSE(keepDownloadedAudio());
    EXPECT_TRUE(chunkLongTranscripts());
    EXPECT_EQ(summaryProvider(), SummaryProvider::claude);
    EXPECT_EQ(model(SummaryProvider::claude), "  claude-sonnet-5 ");
    EXPECT_EQ(model(SummaryProvider::local), "llama3");
    EXPECT_EQ(summaryPrompt(), "  Summarise {transcript}");
    EXPECT_EQ(summaryLanguage(), "English");
    EXPECT_EQ(ytDlpChannel(), YtDlpChannel::nightly);
    EXPECT_EQ(doubleValue(Keys::summaryTextScale, defaultTextScale), 2.0);
}

struct OddValue {
    const char* name;
    const char* key;
    QVariant value;
    std::function<bool()> readsAsExpected;
};

class AppSettingsOddValues : public AppSettingsTest, public ::testing::WithParamInterface<OddValue>
{
};

TEST_P(AppSettingsOddValues, FallBackAsTheTypedReadsSay)
{
    store(GetParam().key, GetParam().value);
    store("someUnknownKey", QString("ignored"));
    EXPECT_TRUE(GetParam().readsAsExpected()) << GetParam().name;
}

// Wrong-typed booleans read false; wrong-typed texts and numbers read as absent.
INSTANTIATE_TEST_SUITE_P(
    Values, AppSettingsOddValues,
    ::testing::Values(
        OddValue{"whisper model empty", Keys::whisperModel, QString(""), [] { return whisperModel() == ""; }},
        OddValue{"whisper model number", Keys::whisperModel, 42,
                 [] { return whisperModel() == "large-v3-v20240930_626MB"; }},
        OddValue{"captions as text", Keys::preferYouTubeCaptions, QString("true"), [] { return !preferYouTubeCaptions(); }},
        OddValue{"captions as number", Keys::preferYouTubeCaptions, 1, [] { return !preferYouTubeCaptions(); }},
        OddValue{"keep audio as bytes", Keys::keepDownloadedAudio, QByteArray("1"), [] { return !keepDownloadedAudio(); }},
        OddValue{"chunking as list", Keys::chunkLongTranscripts, QVariantList{true}, [] { return !chunkLongTranscripts(); }},
        OddValue{"provider unknown", Keys::summaryProvider, QString("anthropic"),
                 [] { return summaryProvider() == SummaryProvider::builtin; }},
        OddValue{"provider capitalised", Keys::summaryProvider, QString("Claude"),
                 [] { return summaryProvider() == SummaryProvider::builtin; }},
        OddValue{"provider as bytes", Keys::summaryProvider, QByteArray("claude"),
                 [] { return summaryProvider() == SummaryProvider::builtin; }},
        OddValue{"model empty", Keys::claudeModel, QString(""), [] { return model(SummaryProvider::claude) == "claude-opus-5"; }},
        OddValue{"model number", Keys::geminiModel, 3.5,
                 [] { return model(SummaryProvider::gemini) == "gemini-3.5-flash"; }},
        OddValue{"prompt blank", Keys::summaryPrompt, QString(" \n\t \r\n"), [] { return !summaryPrompt(); }},
        OddValue{"prompt as list", Keys::summaryPrompt, QStringList{"text"}, [] { return !summaryPrompt(); }},
        OddValue{"language auto", Keys::summaryLanguage, QString("auto"), [] { return !summaryLanguage(); }},
        OddValue{"language lower case", Keys::summaryLanguage, QString("english"), [] { return !summaryLanguage(); }},
        OddValue{"language as list", Keys::summaryLanguage, QStringList{"English"}, [] { return !summaryLanguage(); }},
        OddValue{"channel capitalised", Keys::ytDlpChannel, QString("Stable"),
                 [] { return ytDlpChannel() == YtDlpChannel::stable; }},
        OddValue{"channel unknown", Keys::ytDlpChannel, QString("beta"),
                 [] { return ytDlpChannel() == YtDlpChannel::stable; }},
        OddValue{"channel empty", Keys::ytDlpChannel, QString(""), [] { return ytDlpChannel() == YtDlpChannel::stable; }},
        OddValue{"server blank", Keys::localServerURL, QString("  \n"),
                 [] { return localServerURL() == defaultLocalServerURL(); }},
        OddValue{"server as number", Keys::localServerURL, 11434,
                 [] { return localServerURL() == defaultLocalServerURL(); }},
        OddValue{"text scale as text", Keys::summaryTextScale, QString("1.5"),
                 [] { return doubleValue(Keys::summaryTextScale, defaultTextScale) == 1.0; }}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

struct Endpoint {
    QVariant stored;
    const char* path;
    std::optional<QUrl> expected;
};

class AppSettingsEndpoint : public AppSettingsTest, public ::testing::WithParamInterface<Endpoint>
{
};

TEST_P(AppSettingsEndpoint, JoinsThePathToTheTrimmedServerAddress)
{
    if (GetParam().stored.isValid())
        store(Keys::localServerURL, GetParam().stored);
    EXPECT_EQ(localServerEndpoint(QString::fromUtf8(GetParam().path)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AppSettingsEndpoint,
    ::testing::Values(Endpoint{QVariant(), "models", QUrl("http://localhost:11434/v1/models")},
                      Endpoint{QString("  http://192.168.1.20:1234/v1// \n"), "models",
                               QUrl("http://192.168.1.20:1234/v1/models")},
                      Endpoint{QString("https://llm.example.test"), "chat/completions",
                               QUrl("https://llm.example.test/chat/completions")},
                      Endpoint{QString("   "), "models", QUrl("http://localhost:11434/v1/models")},
                      Endpoint{QString("localhost:11434/v1"), "models", std::nullopt},
                      Endpoint{QString("/v1"), "models", std::nullopt},
                      Endpoint{QString("not a server"), "models", std::nullopt}));

TEST_F(AppSettingsTest, TrimsTheServerAddressButKeepsItsSlashes)
{
    store(Keys::localServerURL, QString(" http://127.0.0.1:8080/v1/ "));
    EXPECT_EQ(localServerURL(), "http://127.0.0.1:8080/v1/");
}

TEST(AppSettingsTables, ProvidersHaveTheirKeysAccountsAndCatalogues)
{
    EXPECT_EQ(modelKey(SummaryProvider::builtin), "builtInModel");
    EXPECT_EQ(modelKey(SummaryProvider::openrouter), "openRouterModel");
    EXPECT_EQ(modelKey(SummaryProvider::claude), "claudeModel");
    EXPECT_EQ(modelKey(SummaryProvider::openai), "openAIModel");
    EXPECT_EQ(modelKey(SummaryProvider::gemini), "geminiModel");
    EXPECT_EQ(modelKey(SummaryProvider::local), "localModel");

    EXPECT_EQ(keychainAccount(SummaryProvider::openrouter), "openrouter-api-key");
    EXPECT_EQ(keychainAccount(SummaryProvider::claude), "anthropic-api-key");
    EXPECT_EQ(keychainAccount(SummaryProvider::openai), "openai-api-key");
    EXPECT_EQ(keychainAccount(SummaryProvider::gemini), "gemini-api-key");
    EXPECT_FALSE(keychainAccount(SummaryProvider::builtin));
    EXPECT_FALSE(keychainAccount(SummaryProvider::local));

    for (SummaryProvider provider : allSummaryProviders) {
        const QList<ModelChoice> catalogue = models(provider);
        if (provider == SummaryProvider::local) {
            EXPECT_TRUE(catalogue.isEmpty());
            EXPECT_EQ(defaultModel(provider), "");
        } else {
            ASSERT_FALSE(catalogue.isEmpty());
            EXPECT_EQ(catalogue.first().id, defaultModel(provider));
        }
    }
    EXPECT_EQ(models(SummaryProvider::claude),
              (QList<ModelChoice>{{"claude-opus-5", "Claude Opus 5 (recommended)"},
                                  {"claude-sonnet-5", "Claude Sonnet 5"},
                                  {"claude-haiku-4-5", "Claude Haiku 4.5"}}));
    EXPECT_EQ(models(SummaryProvider::openrouter).size(), 5);
    EXPECT_EQ(models(SummaryProvider::openrouter).at(4).id, "openai/gpt-5.6-luna");
}

TEST(AppSettingsTables, OffersFortyLanguages)
{
    EXPECT_EQ(summaryLanguages().size(), 40);
    EXPECT_EQ(summaryLanguages().first(), "Albanian");
    EXPECT_EQ(summaryLanguages().at(6), "Chinese (Simplified)");
    EXPECT_EQ(summaryLanguages().last(), "Welsh");
    QStringList languages = summaryLanguages();
    EXPECT_EQ(languages.removeDuplicates(), 0);
}

TEST(AppSettingsTables, ModelDisplayNames)
{
    EXPECT_EQ(modelDisplayName("anthropic/claude-sonnet-5"), "claude-sonnet-5");
    EXPECT_EQ(modelDisplayName("gpt-5.6-sol"), "gpt-5.6-sol");
    EXPECT_EQ(modelDisplayName("mlx-community/Llama-3.2-3B-Instruct-4bit"), "Llama 3.2 3B");
    EXPECT_EQ(modelDisplayName("mlx-community/Qwen3-4B-Instruct-2507-4bit"), "Qwen 3 4B");
    EXPECT_EQ(modelDisplayName("mlx-community/Other-4bit"), "Other-4bit");
    EXPECT_EQ(modelDisplayName(""), "");
}

struct Step {
    int steps;
    double from;
    double expected;
};

class SteppedTextScale : public ::testing::TestWithParam<Step>
{
};

TEST_P(SteppedTextScale, MovesFromTheNearestStep)
{
    EXPECT_EQ(steppedTextScale(GetParam().steps, GetParam().from), GetParam().expected)
        << GetParam().steps << " from " << GetParam().from;
}

INSTANTIATE_TEST_SUITE_P(Steps, SteppedTextScale,
                         ::testing::Values(Step{1, 1.0, 1.15}, Step{-1, 0.85, 0.85}, Step{1, 2.0, 2.0},
                                           Step{1, 0.9, 1.0}, Step{1, 1.625, 1.75}, Step{-1, 1.625, 1.3},
                                           Step{-1, 5.0, 1.75}, Step{0, 1.2, 1.15}, Step{100, 1.0, 2.0},
                                           Step{-100, 1.0, 0.85},
                                           Step{1, std::numeric_limits<double>::quiet_NaN(), 1.0}));

} // namespace
