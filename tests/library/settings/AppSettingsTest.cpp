#include "library/settings/AppSettings.h"

#include "platform/desktop/SettingsStore.h"
#include "support/TestCaseName.h"

#include <QFile>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Keys = AppSettings::Keys;

// A settings object over a store file of its own.
class AppSettingsTest : public ::testing::Test
{
protected:
    QString path() const { return folder.filePath("Skimwell.json"); }
    void store(const char* key, const QVariant& value) { m_store.setValue(key, value); }
    SettingsStore& backing() { return m_store; }

    QTemporaryDir folder;

private:
    SettingsStore m_store{path()};

protected:
    AppSettings settings{m_store};
};

// One spy per signal of AppSettings, by name.
class SignalSpies
{
public:
    explicit SignalSpies(const AppSettings& settings)
    {
        const QMetaObject& meta = AppSettings::staticMetaObject;
        for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
            const QMetaMethod method = meta.method(index);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            const QByteArray signature = '2' + method.methodSignature();
            m_spies.push_back({method.name(), std::make_unique<QSignalSpy>(&settings, signature.constData())});
        }
    }

    /// The names of the signals that fired, once per emission.
    QStringList fired() const
    {
        QStringList names;
        for (const auto& [name, spy] : m_spies) {
            for (qsizetype i = 0; i < spy->count(); ++i)
                names.append(QString::fromLatin1(name));
        }
        return names;
    }
    QList<QVariant> arguments(const char* name) const
    {
        for (const auto& [signalName, spy] : m_spies) {
            if (signalName == name && !spy->isEmpty())
                return spy->first();
        }
        return {};
    }

private:
    std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> m_spies;
};

TEST_F(AppSettingsTest, AnEmptyStoreGivesTheDefaults)
{
    EXPECT_EQ(settings.whisperModel(), "large-v3-v20240930_626MB");
    EXPECT_TRUE(settings.preferYouTubeCaptions());
    EXPECT_TRUE(settings.keepDownloadedAudio());
    EXPECT_TRUE(settings.chunkLongTranscripts());
    EXPECT_FALSE(settings.didSeeWelcomeIntro());
    EXPECT_EQ(settings.summaryProvider(), SummaryProvider::builtin);
    EXPECT_EQ(settings.model(settings.summaryProvider()), "mlx-community/Qwen3-4B-Instruct-2507-4bit");
    EXPECT_EQ(settings.model(SummaryProvider::openrouter), "openrouter/free");
    EXPECT_EQ(settings.model(SummaryProvider::claude), "claude-opus-5");
    EXPECT_EQ(settings.model(SummaryProvider::openai), "gpt-5.6-sol");
    EXPECT_EQ(settings.model(SummaryProvider::gemini), "gemini-3.5-flash");
    EXPECT_EQ(settings.model(SummaryProvider::local), "");
    EXPECT_FALSE(settings.summaryPrompt());
    EXPECT_FALSE(settings.summaryLanguage());
    EXPECT_EQ(settings.ytDlpChannel(), YtDlpChannel::stable);
    EXPECT_EQ(settings.ytDlpInstalledChannel(), YtDlpChannel::stable);
    EXPECT_EQ(settings.localServerURL(), "http://localhost:11434/v1");
    EXPECT_EQ(settings.summaryTextScale(), 1.0);
    EXPECT_TRUE(settings.showTranscriptTimestamps());
}

TEST_F(AppSettingsTest, UsableStoredValuesAreRead)
{
    store(Keys::whisperModel, QString("base"));
    store(Keys::preferYouTubeCaptions, false);
    store(Keys::keepDownloadedAudio, false);
    store(Keys::chunkLongTranscripts, true);
    store(Keys::didSeeWelcomeIntro, true);
    store(Keys::summaryProvider, QString("claude"));
    store(Keys::claudeModel, QString("  claude-sonnet-5 "));
    store(Keys::localModel, QString("llama3"));
    store(Keys::summaryPrompt, QString("  Summarise {transcript}"));
    store(Keys::summaryLanguage, QString("English"));
    store(Keys::ytDlpChannel, QString("nightly"));
    store(Keys::ytDlpInstalledChannel, QString("master"));
    store(Keys::summaryTextScale, 2); // a whole number comes back from the store as an integer
    store(Keys::showTranscriptTimestamps, false);

    EXPECT_EQ(settings.whisperModel(), "base");
    EXPECT_FALSE(settings.preferYouTubeCaptions());
    EXPECT_FALSE(settings.keepDownloadedAudio());
    EXPECT_TRUE(settings.chunkLongTranscripts());
    EXPECT_TRUE(settings.didSeeWelcomeIntro());
    EXPECT_EQ(settings.summaryProvider(), SummaryProvider::claude);
    EXPECT_EQ(settings.model(SummaryProvider::claude), "  claude-sonnet-5 ");
    EXPECT_EQ(settings.model(SummaryProvider::local), "llama3");
    EXPECT_EQ(settings.summaryPrompt(), "  Summarise {transcript}");
    EXPECT_EQ(settings.summaryLanguage(), "English");
    EXPECT_EQ(settings.ytDlpChannel(), YtDlpChannel::nightly);
    EXPECT_EQ(settings.ytDlpInstalledChannel(), YtDlpChannel::master);
    EXPECT_EQ(settings.summaryTextScale(), 2.0);
    EXPECT_FALSE(settings.showTranscriptTimestamps());
}

// A settings file written by an earlier version reads the same.
TEST_F(AppSettingsTest, ReadsASettingsFileOfTheStoredFormat)
{
    const QString file = folder.filePath("earlier.json");
    QFile json(file);
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(R"({"summaryProvider": "openai", "openAIModel": "gpt-5.6-luna", "preferYouTubeCaptions": false,
                   "summaryTextScale": 1.3, "summaryLanguage": "Welsh", "localServerURL": " http://10.0.0.2:1234/v1 ",
                   "ytDlpChannel": "master", "libraryRootPath": "/elsewhere"})");
    json.close();

    SettingsStore earlier(file);
    const AppSettings read(earlier);
    EXPECT_EQ(read.summaryProvider(), SummaryProvider::openai);
    EXPECT_EQ(read.model(SummaryProvider::openai), "gpt-5.6-luna");
    EXPECT_FALSE(read.preferYouTubeCaptions());
    EXPECT_EQ(read.summaryTextScale(), 1.3);
    EXPECT_EQ(read.summaryLanguage(), "Welsh");
    EXPECT_EQ(read.localServerURL(), "http://10.0.0.2:1234/v1");
    EXPECT_EQ(read.ytDlpChannel(), YtDlpChannel::master);
}

struct OddValue {
    const char* name;
    const char* key;
    QVariant value;
    std::function<bool(const AppSettings&)> readsAsExpected;
};

class AppSettingsOddValues : public AppSettingsTest, public ::testing::WithParamInterface<OddValue>
{
};

TEST_P(AppSettingsOddValues, FallBackAsTheTypedReadsSay)
{
    store(GetParam().key, GetParam().value);
    store("someUnknownKey", QString("ignored"));
    EXPECT_TRUE(GetParam().readsAsExpected(settings)) << GetParam().name;
}

// Wrong-typed booleans read false; wrong-typed texts and numbers read as absent.
INSTANTIATE_TEST_SUITE_P(
    Values, AppSettingsOddValues,
    ::testing::Values(
        OddValue{"whisper model empty", Keys::whisperModel, QString(""),
                 [](const AppSettings& s) { return s.whisperModel() == ""; }},
        OddValue{"whisper model number", Keys::whisperModel, 42,
                 [](const AppSettings& s) { return s.whisperModel() == "large-v3-v20240930_626MB"; }},
        OddValue{"captions as text", Keys::preferYouTubeCaptions, QString("true"),
                 [](const AppSettings& s) { return !s.preferYouTubeCaptions(); }},
        OddValue{"captions as number", Keys::preferYouTubeCaptions, 1,
                 [](const AppSettings& s) { return !s.preferYouTubeCaptions(); }},
        OddValue{"keep audio as bytes", Keys::keepDownloadedAudio, QByteArray("1"),
                 [](const AppSettings& s) { return !s.keepDownloadedAudio(); }},
        OddValue{"chunking as list", Keys::chunkLongTranscripts, QVariantList{true},
                 [](const AppSettings& s) { return !s.chunkLongTranscripts(); }},
        OddValue{"welcome seen as text", Keys::didSeeWelcomeIntro, QString("true"),
                 [](const AppSettings& s) { return !s.didSeeWelcomeIntro(); }},
        OddValue{"timestamps as number", Keys::showTranscriptTimestamps, 1,
                 [](const AppSettings& s) { return !s.showTranscriptTimestamps(); }},
        OddValue{"provider unknown", Keys::summaryProvider, QString("anthropic"),
                 [](const AppSettings& s) { return s.summaryProvider() == SummaryProvider::builtin; }},
        OddValue{"provider capitalised", Keys::summaryProvider, QString("Claude"),
                 [](const AppSettings& s) { return s.summaryProvider() == SummaryProvider::builtin; }},
        OddValue{"provider as bytes", Keys::summaryProvider, QByteArray("claude"),
                 [](const AppSettings& s) { return s.summaryProvider() == SummaryProvider::builtin; }},
        OddValue{"model empty", Keys::claudeModel, QString(""),
                 [](const AppSettings& s) { return s.model(SummaryProvider::claude) == "claude-opus-5"; }},
        OddValue{"model number", Keys::geminiModel, 3.5,
                 [](const AppSettings& s) { return s.model(SummaryProvider::gemini) == "gemini-3.5-flash"; }},
        OddValue{"prompt blank", Keys::summaryPrompt, QString(" \n\t \r\n"),
                 [](const AppSettings& s) { return !s.summaryPrompt(); }},
        OddValue{"prompt as list", Keys::summaryPrompt, QStringList{"text"},
                 [](const AppSettings& s) { return !s.summaryPrompt(); }},
        OddValue{"language auto", Keys::summaryLanguage, QString("auto"),
                 [](const AppSettings& s) { return !s.summaryLanguage(); }},
        OddValue{"language lower case", Keys::summaryLanguage, QString("english"),
                 [](const AppSettings& s) { return !s.summaryLanguage(); }},
        OddValue{"language as list", Keys::summaryLanguage, QStringList{"English"},
                 [](const AppSettings& s) { return !s.summaryLanguage(); }},
        OddValue{"channel capitalised", Keys::ytDlpChannel, QString("Stable"),
                 [](const AppSettings& s) { return s.ytDlpChannel() == YtDlpChannel::stable; }},
        OddValue{"channel unknown", Keys::ytDlpChannel, QString("beta"),
                 [](const AppSettings& s) { return s.ytDlpChannel() == YtDlpChannel::stable; }},
        OddValue{"channel empty", Keys::ytDlpChannel, QString(""),
                 [](const AppSettings& s) { return s.ytDlpChannel() == YtDlpChannel::stable; }},
        OddValue{"installed channel unknown", Keys::ytDlpInstalledChannel, QString("beta"),
                 [](const AppSettings& s) { return s.ytDlpInstalledChannel() == YtDlpChannel::stable; }},
        OddValue{"installed channel as number", Keys::ytDlpInstalledChannel, 2,
                 [](const AppSettings& s) { return s.ytDlpInstalledChannel() == YtDlpChannel::stable; }},
        OddValue{"server blank", Keys::localServerURL, QString("  \n"),
                 [](const AppSettings& s) { return s.localServerURL() == AppSettings::defaultLocalServerURL(); }},
        OddValue{"server as number", Keys::localServerURL, 11434,
                 [](const AppSettings& s) { return s.localServerURL() == AppSettings::defaultLocalServerURL(); }},
        OddValue{"text scale as text", Keys::summaryTextScale, QString("1.5"),
                 [](const AppSettings& s) { return s.summaryTextScale() == 1.0; }}),
    [](const auto& info) { return testCaseName(info.param.name); });

// A setter writes its key in the stored format and announces its own signal
// once, with the value as it now reads; no other signal fires.
struct Write {
    const char* name;
    std::function<void(AppSettings&)> write;
    const char* key;
    QVariant stored;
    const char* signal;
    QList<QVariant> announced;
};

class AppSettingsWrites : public AppSettingsTest, public ::testing::WithParamInterface<Write>
{
};

TEST_P(AppSettingsWrites, StoreTheirKeyAndAnnounceTheirSignal)
{
    const SignalSpies spies(settings);
    GetParam().write(settings);
    EXPECT_EQ(backing().value(GetParam().key), GetParam().stored);
    EXPECT_EQ(spies.fired(), QStringList{GetParam().signal});
    EXPECT_EQ(spies.arguments(GetParam().signal), GetParam().announced);
}

QVariant optionalText(const std::optional<QString>& text)
{
    return QVariant::fromValue(text);
}

INSTANTIATE_TEST_SUITE_P(
    Setters, AppSettingsWrites,
    ::testing::Values(
        Write{"whisper model", [](AppSettings& s) { s.setWhisperModel("small"); }, Keys::whisperModel,
              QString("small"), "whisperModelChanged", {QString("small")}},
        Write{"captions", [](AppSettings& s) { s.setPreferYouTubeCaptions(false); }, Keys::preferYouTubeCaptions,
              false, "preferYouTubeCaptionsChanged", {false}},
        Write{"provider", [](AppSettings& s) { s.setSummaryProvider(SummaryProvider::openrouter); },
              Keys::summaryProvider, QString("openrouter"), "summaryProviderChanged",
              {QVariant::fromValue(SummaryProvider::openrouter)}},
        Write{"claude model", [](AppSettings& s) { s.setModel(SummaryProvider::claude, "claude-haiku-4-5"); },
              Keys::claudeModel, QString("claude-haiku-4-5"), "modelChanged",
              {QVariant::fromValue(SummaryProvider::claude), QString("claude-haiku-4-5")}},
        Write{"empty built-in model", [](AppSettings& s) { s.setModel(SummaryProvider::builtin, ""); },
              Keys::builtInModel, QString(""), "modelChanged",
              {QVariant::fromValue(SummaryProvider::builtin), QString("mlx-community/Qwen3-4B-Instruct-2507-4bit")}},
        Write{"local model", [](AppSettings& s) { s.setModel(SummaryProvider::local, "llama3"); }, Keys::localModel,
              QString("llama3"), "modelChanged", {QVariant::fromValue(SummaryProvider::local), QString("llama3")}},
        Write{"server address", [](AppSettings& s) { s.setLocalServerURL(" http://127.0.0.1:1234/v1 "); },
              Keys::localServerURL, QString(" http://127.0.0.1:1234/v1 "), "localServerURLChanged",
              {QString("http://127.0.0.1:1234/v1")}},
        Write{"keep audio", [](AppSettings& s) { s.setKeepDownloadedAudio(false); }, Keys::keepDownloadedAudio, false,
              "keepDownloadedAudioChanged", {false}},
        Write{"welcome seen", [](AppSettings& s) { s.setDidSeeWelcomeIntro(true); }, Keys::didSeeWelcomeIntro, true,
              "didSeeWelcomeIntroChanged", {true}},
        Write{"prompt", [](AppSettings& s) { s.setSummaryPrompt(QString("  Notes on {title}\n")); },
              Keys::summaryPrompt, QString("  Notes on {title}\n"), "summaryPromptChanged",
              {optionalText(QString("  Notes on {title}\n"))}},
        Write{"language", [](AppSettings& s) { s.setSummaryLanguage(QString("German")); }, Keys::summaryLanguage,
              QString("German"), "summaryLanguageChanged", {optionalText(QString("German"))}},
        Write{"same language as transcript", [](AppSettings& s) { s.setSummaryLanguage(std::nullopt); },
              Keys::summaryLanguage, QString("auto"), "summaryLanguageChanged", {optionalText(std::nullopt)}},
        Write{"chunking", [](AppSettings& s) { s.setChunkLongTranscripts(false); }, Keys::chunkLongTranscripts, false,
              "chunkLongTranscriptsChanged", {false}},
        Write{"text scale", [](AppSettings& s) { s.setSummaryTextScale(1.75); }, Keys::summaryTextScale, 1.75,
              "summaryTextScaleChanged", {1.75}},
        Write{"channel", [](AppSettings& s) { s.setYtDlpChannel(YtDlpChannel::nightly); }, Keys::ytDlpChannel,
              QString("nightly"), "ytDlpChannelChanged", {QVariant::fromValue(YtDlpChannel::nightly)}},
        Write{"installed channel", [](AppSettings& s) { s.setYtDlpInstalledChannel(YtDlpChannel::master); },
              Keys::ytDlpInstalledChannel, QString("master"), "ytDlpInstalledChannelChanged",
              {QVariant::fromValue(YtDlpChannel::master)}},
        Write{"timestamps", [](AppSettings& s) { s.setShowTranscriptTimestamps(false); },
              Keys::showTranscriptTimestamps, false, "showTranscriptTimestampsChanged", {false}}),
    [](const auto& info) { return testCaseName(info.param.name); });

TEST_F(AppSettingsTest, ABlankPromptRemovesTheKey)
{
    settings.setSummaryPrompt(QString("Summarise."));
    const SignalSpies spies(settings);
    settings.setSummaryPrompt(QString(" \n "));
    EXPECT_FALSE(backing().contains(Keys::summaryPrompt));
    EXPECT_EQ(spies.arguments("summaryPromptChanged"), QList<QVariant>{optionalText(std::nullopt)});

    settings.setSummaryPrompt(QString("Summarise."));
    settings.setSummaryPrompt(std::nullopt);
    EXPECT_FALSE(backing().contains(Keys::summaryPrompt));
}

TEST_F(AppSettingsTest, ChangesMadeInTheStoreAreAnnouncedTyped)
{
    const SignalSpies spies(settings);
    store(Keys::summaryProvider, QString("gemini"));
    store(Keys::summaryTextScale, QString("large")); // wrong type: announced as the default
    backing().remove(Keys::summaryProvider);
    EXPECT_EQ(spies.fired(),
              (QStringList{"summaryProviderChanged", "summaryProviderChanged", "summaryTextScaleChanged"}));
    EXPECT_EQ(spies.arguments("summaryTextScaleChanged"), QList<QVariant>{1.0});

    QSignalSpy provider(&settings, &AppSettings::summaryProviderChanged);
    store(Keys::summaryProvider, QString("local"));
    backing().remove(Keys::summaryProvider);
    ASSERT_EQ(provider.count(), 2);
    EXPECT_EQ(provider.at(0).at(0).value<SummaryProvider>(), SummaryProvider::local);
    EXPECT_EQ(provider.at(1).at(0).value<SummaryProvider>(), SummaryProvider::builtin);
}

TEST_F(AppSettingsTest, KeysThatAreNoSettingsAnnounceNothing)
{
    const SignalSpies spies(settings);
    store("libraryRootPath", QString("/somewhere"));
    store("someUnknownKey", true);
    EXPECT_TRUE(spies.fired().isEmpty());
}

TEST_F(AppSettingsTest, EveryObjectOverTheStoreHearsAChange)
{
    const AppSettings other(backing());
    QSignalSpy heard(&other, &AppSettings::keepDownloadedAudioChanged);
    settings.setKeepDownloadedAudio(false);
    ASSERT_EQ(heard.count(), 1);
    EXPECT_FALSE(other.keepDownloadedAudio());
}

TEST_F(AppSettingsTest, WrittenValuesReadBackFromTheFile)
{
    settings.setSummaryProvider(SummaryProvider::claude);
    settings.setModel(SummaryProvider::claude, "claude-sonnet-5");
    settings.setSummaryTextScale(0.85);
    settings.setPreferYouTubeCaptions(false);
    backing().sync();

    SettingsStore reopened(path());
    const AppSettings read(reopened);
    EXPECT_EQ(read.summaryProvider(), SummaryProvider::claude);
    EXPECT_EQ(read.model(SummaryProvider::claude), "claude-sonnet-5");
    EXPECT_EQ(read.summaryTextScale(), 0.85);
    EXPECT_FALSE(read.preferYouTubeCaptions());
}

struct Endpoint {
    const char* name;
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
    EXPECT_EQ(settings.localServerEndpoint(QString::fromUtf8(GetParam().path)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AppSettingsEndpoint,
    ::testing::Values(Endpoint{"Default", QVariant(), "models", QUrl("http://localhost:11434/v1/models")},
                      Endpoint{"TrimmedWithTrailingSlashes", QString("  http://192.168.1.20:1234/v1// \n"), "models",
                               QUrl("http://192.168.1.20:1234/v1/models")},
                      Endpoint{"HostOnly", QString("https://llm.example.test"), "chat/completions",
                               QUrl("https://llm.example.test/chat/completions")},
                      Endpoint{"BlankReadsAsDefault", QString("   "), "models", QUrl("http://localhost:11434/v1/models")},
                      Endpoint{"WithoutScheme", QString("localhost:11434/v1"), "models", std::nullopt},
                      Endpoint{"PathOnly", QString("/v1"), "models", std::nullopt},
                      Endpoint{"NotAnAddress", QString("not a server"), "models", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppSettingsTest, TrimsTheServerAddressButKeepsItsSlashes)
{
    store(Keys::localServerURL, QString(" http://127.0.0.1:8080/v1/ "));
    EXPECT_EQ(settings.localServerURL(), "http://127.0.0.1:8080/v1/");
}

TEST(AppSettingsTables, ProvidersHaveTheirModelKeys)
{
    EXPECT_EQ(AppSettings::modelKey(SummaryProvider::builtin), "builtInModel");
    EXPECT_EQ(AppSettings::modelKey(SummaryProvider::openrouter), "openRouterModel");
    EXPECT_EQ(AppSettings::modelKey(SummaryProvider::claude), "claudeModel");
    EXPECT_EQ(AppSettings::modelKey(SummaryProvider::openai), "openAIModel");
    EXPECT_EQ(AppSettings::modelKey(SummaryProvider::gemini), "geminiModel");
    EXPECT_EQ(AppSettings::modelKey(SummaryProvider::local), "localModel");
}

TEST(AppSettingsTables, OffersFortyLanguages)
{
    EXPECT_EQ(AppSettings::summaryLanguages().size(), 40);
    EXPECT_EQ(AppSettings::summaryLanguages().first(), "Albanian");
    EXPECT_EQ(AppSettings::summaryLanguages().at(6), "Chinese (Simplified)");
    EXPECT_EQ(AppSettings::summaryLanguages().last(), "Welsh");
    QStringList languages = AppSettings::summaryLanguages();
    EXPECT_EQ(languages.removeDuplicates(), 0);
}

struct Step {
    const char* name;
    int steps;
    double from;
    double expected;
};

class SteppedTextScale : public ::testing::TestWithParam<Step>
{
};

TEST_P(SteppedTextScale, MovesFromTheNearestStep)
{
    EXPECT_EQ(AppSettings::steppedTextScale(GetParam().steps, GetParam().from), GetParam().expected)
        << GetParam().steps << " from " << GetParam().from;
}

INSTANTIATE_TEST_SUITE_P(Steps, SteppedTextScale,
                         ::testing::Values(Step{"UpFromDefault", 1, 1.0, 1.15}, Step{"DownAtSmallest", -1, 0.85, 0.85},
                                           Step{"UpAtLargest", 1, 2.0, 2.0}, Step{"UpFromBetweenSteps", 1, 0.9, 1.0},
                                           Step{"UpFromHalfway", 1, 1.625, 1.75},
                                           Step{"DownFromHalfway", -1, 1.625, 1.3},
                                           Step{"DownFromBeyondLargest", -1, 5.0, 1.75},
                                           Step{"NoStepSnapsToNearest", 0, 1.2, 1.15},
                                           Step{"ManyUpStopsAtLargest", 100, 1.0, 2.0},
                                           Step{"ManyDownStopsAtSmallest", -100, 1.0, 0.85},
                                           Step{"UpFromNotANumber", 1, std::numeric_limits<double>::quiet_NaN(), 1.0},
                                           // Every distance is the same number there: the first step is nearest.
                                           Step{"NoStepFromInfinity", 0, std::numeric_limits<double>::infinity(), 0.85},
                                           Step{"UpFromInfinity", 1, std::numeric_limits<double>::infinity(), 1.0},
                                           Step{"NoStepFromAHugeScale", 0, 1e300, 0.85},
                                           Step{"DownFromAHugeScale", -1, 1e300, 0.85}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
