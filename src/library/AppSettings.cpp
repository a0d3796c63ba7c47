/*
 * Gives the rest of the program typed settings. The named reads go through boolValue() and
 * textValue(), which check the stored type before any conversion, and then fall back to a default
 * or to nothing when the value is unusable. The provider functions build on one another: the
 * provider selects a settings key, a catalogue and a key-store account, and the first catalogue
 * entry serves as the default model. Since values are fetched anew on each call, two calls in a
 * row can differ if the store changes between them.
 */
#include "library/AppSettings.h"

#include "BuildSettings.h"
#include "library/KeychainHelper.h"
#include "platform/SettingsStore.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// Looks at the stored type instead of asking QVariant whether it can convert, because QVariant
// would also turn a text such as "1.5" or a boolean into a number.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The order and the wording both matter: defaultModel() takes the first entry, and
// modelDisplayName() cuts the name at " — ", so a new entry needs that exact separator if its
// description is to be left out.
const QList<AppSettings::ModelChoice> builtInModels{
    {"mlx-community/Qwen3-4B-Instruct-2507-4bit", "Qwen 3 4B — best quality (recommended)"},
    {"mlx-community/Llama-3.2-3B-Instruct-4bit", "Llama 3.2 3B — smaller, faster"},
};

} // namespace

namespace AppSettings {

QString defaultLocalServerURL()
{
    return QString::fromUtf8(BuildSettings::defaultLocalServerUrl);
}

// Built on the first call and shared afterwards, so the reference stays valid until the program
// ends. summaryLanguage() compares stored texts with these entries, so renaming one makes an
// earlier choice of it count as absent.
const QStringList& summaryLanguages()
{
    static const QStringList languages{
        "Albanian",   "Basque",     "Belarusian", "Bosnian",       "Bulgarian", "Catalan",
        "Chinese (Simplified)",     "Chinese (Traditional)",       "Croatian",  "Czech",
        "Danish",     "Dutch",      "English",    "Estonian",      "Finnish",   "French",
        "Galician",   "German",     "Greek",      "Hungarian",     "Icelandic", "Irish",
        "Italian",    "Latvian",    "Lithuanian", "Luxembourgish", "Macedonian", "Maltese",
        "Norwegian",  "Polish",     "Portuguese", "Romanian",      "Russian",   "Serbian",
        "Slovak",     "Slovenian",  "Spanish",    "Swedish",       "Ukrainian", "Welsh",
    };
    return languages;
}

bool boolValue(const QString& key, bool defaultValue)
{
    const QVariant value = SettingsStore::shared().value(key);
    // Only a missing value takes the default. With a default of true, a stored text "true" still
    // reads as false, because it fails the type test below.
    if (!value.isValid())
        return defaultValue;
    return value.typeId() == QMetaType::Bool && value.toBool();
}

std::optional<QString> textValue(const QString& key)
{
    const QVariant value = SettingsStore::shared().value(key);
    // A missing key gives an invalid QVariant, whose type is not QString either, so this one test
    // covers both absent and mistyped values.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

double doubleValue(const QString& key, double defaultValue)
{
    const QVariant value = SettingsStore::shared().value(key);
    // No conversion is tried on other types: a stored text "1.15" gives the default, as a missing
    // value does.
    return isNumber(value) ? value.toDouble() : defaultValue;
}

QString whisperModel()
{
    return textValue(Keys::whisperModel).value_or(QString::fromLatin1(defaultWhisperModel));
}

bool preferYouTubeCaptions()
{
    return boolValue(Keys::preferYouTubeCaptions, true);
}

SummaryProvider summaryProvider()
{
    const std::optional<QString> text = textValue(Keys::summaryProvider);
    // There are two ways to reach the default: no usable text is stored, or the text names no
    // provider.
    return text ? summaryProviderFromRawValue(*text).value_or(SummaryProvider::builtin) : SummaryProvider::builtin;
}

// Each provider has its own key, so switching to another provider and back keeps the model chosen
// for it. An empty stored id counts as no choice. For the local provider the result can itself be
// empty, as it has no default model, so callers must expect that.
QString model(SummaryProvider provider)
{
    const QString stored = textValue(modelKey(provider)).value_or(QString());
    return stored.isEmpty() ? defaultModel(provider) : stored;
}

// The switch has no default label, which lets compilers warn when a new provider is not handled.
// The return after it serves values outside the enumeration.
QString modelKey(SummaryProvider provider)
{
    switch (provider) {
    case SummaryProvider::builtin:
        return Keys::builtInModel;
    case SummaryProvider::openrouter:
        return Keys::openRouterModel;
    case SummaryProvider::claude:
        return Keys::claudeModel;
    case SummaryProvider::openai:
        return Keys::openAIModel;
    case SummaryProvider::gemini:
        return Keys::geminiModel;
    case SummaryProvider::local:
        return Keys::localModel;
    }
    return {};
}

QString defaultModel(SummaryProvider provider)
{
    // The catalogue can be empty, as it is for the local provider, and first() must not be called
    // on an empty list.
    const QList<ModelChoice> catalogue = models(provider);
    return catalogue.isEmpty() ? QString() : catalogue.first().id;
}

// Putting another entry first changes the model used by everyone who has stored no choice for that
// provider. The ids are also what gets stored as the choice, so they must stay exact.
QList<ModelChoice> models(SummaryProvider provider)
{
    switch (provider) {
    case SummaryProvider::builtin:
        return builtInModels;
    case SummaryProvider::openrouter:
        // Ids here carry a vendor prefix before the "/", unlike those in the lists of the single
        // providers; modelDisplayName() removes it.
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

// For example, the first built-in id gives "Qwen 3 4B", while "openai/gpt-5.6-sol" gives
// "gpt-5.6-sol". An id without a "/" comes back whole.
QString modelDisplayName(const QString& modelID)
{
    for (const ModelChoice& choice : builtInModels) {
        if (choice.id == modelID)
            return choice.name.section(QStringLiteral(" — "), 0, 0);
    }
    return modelID.section(u'/', -1);
}

// These names locate keys that are already saved, so changing one makes the existing key for that
// provider unreachable.
std::optional<QString> keychainAccount(SummaryProvider provider)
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

std::optional<QString> apiKey(SummaryProvider provider)
{
    const std::optional<QString> account = keychainAccount(provider);
    if (!account)
        return std::nullopt;
    return KeychainHelper::read(*account);
}

QString localServerURL()
{
    // Trimmed before the test for emptiness, so an address of spaces alone also falls back to the
    // default.
    const QString stored = textValue(Keys::localServerURL).value_or(QString()).trimmed();
    return stored.isEmpty() ? defaultLocalServerURL() : stored;
}

std::optional<QUrl> localServerEndpoint(const QString& path)
{
    QString base = localServerURL();
    // Removes all trailing slashes, so that an address ending in "/v1//" and the path "models"
    // join as "/v1/models". The path should not begin with a slash, since one is inserted here.
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + u'/' + path);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool keepDownloadedAudio()
{
    return boolValue(Keys::keepDownloadedAudio, true);
}

std::optional<QString> summaryPrompt()
{
    const std::optional<QString> prompt = textValue(Keys::summaryPrompt);
    // Trimming serves the blank test only; the prompt is returned with the spaces and line breaks
    // the user typed.
    if (!prompt || prompt->trimmed().isEmpty())
        return std::nullopt;
    return prompt;
}

std::optional<QString> summaryLanguage()
{
    const std::optional<QString> language = textValue(Keys::summaryLanguage);
    // The comparison is case-sensitive, so "german" is treated as no language at all.
    if (!language || !summaryLanguages().contains(*language))
        return std::nullopt;
    return language;
}

bool chunkLongTranscripts()
{
    return boolValue(Keys::chunkLongTranscripts, true);
}

YtDlpChannel ytDlpChannel()
{
    const std::optional<QString> text = textValue(Keys::ytDlpChannel);
    return text ? ytDlpChannelFromRawValue(*text).value_or(YtDlpChannel::stable) : YtDlpChannel::stable;
}

// Snaps to the nearest step before moving. From 1.2 the nearest is 1.15 at index 2, so one step up
// gives 1.3 and zero steps give 1.15 itself.
double steppedTextScale(int steps, double currentScale)
{
    // Scanning upward, a later step wins only when strictly nearer, so ties
    // keep the smaller step and a scale that is not a number stays at the first.
    qsizetype nearest = 0;
    double bestDistance = std::abs(textScaleSteps[0] - currentScale);
    for (qsizetype index = 1; index < qsizetype(textScaleSteps.size()); ++index) {
        const double distance = std::abs(textScaleSteps[index] - currentScale);
        if (distance < bestDistance) {
            nearest = index;
            bestDistance = distance;
        }
    }
    const qsizetype last = qsizetype(textScaleSteps.size()) - 1;
    // Clamped after adding, so that five steps down from index 2 stop at index 0, which is 0.85,
    // and do not index before the array.
    const qsizetype target = std::clamp<qsizetype>(nearest + qsizetype(steps), 0, last);
    return textScaleSteps[target];
}

} // namespace AppSettings
