/*
 * Gives typed access to the values in a SettingsStore. Getters read the store through boolValue(),
 * textValue() or doubleValue(), which check the stored type, and then apply the setting's default.
 * Setters only write to the store and emit nothing themselves. The store's valueChanged signal
 * leads to announce(), which reads the setting again through its getter and emits the typed
 * signal, so writes made elsewhere are reported the same way.
 */
#include "library/settings/AppSettings.h"

#include "BuildSettings.h"
#include "library/settings/ModelCatalogue.h"
#include "platform/desktop/SettingsStore.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// Looks at the stored type instead of asking whether the value converts, because QVariant would
// also turn a text such as "1.5" or a boolean into a number.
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

// The reverse of modelKey(), found by trying each provider, so the mapping between providers and
// keys is written down once.
std::optional<SummaryProvider> providerOfModelKey(const QString& key)
{
    for (SummaryProvider provider : allSummaryProviders) {
        if (AppSettings::modelKey(provider) == key)
            return provider;
    }
    return std::nullopt;
}

YtDlpChannel storedChannel(const std::optional<QString>& text)
{
    // Stable covers both cases: no text stored, and a text that names no channel.
    return text ? ytDlpChannelFromRawValue(*text).value_or(YtDlpChannel::stable) : YtDlpChannel::stable;
}

} // namespace

QString AppSettings::defaultLocalServerURL()
{
    return QString::fromUtf8(BuildSettings::defaultLocalServerUrl);
}

// The list is built on the first call and the reference stays valid afterwards. summaryLanguage()
// compares stored texts with these entries exactly, so respelling an entry makes a choice already
// stored under the old spelling read as none.
const QStringList& AppSettings::summaryLanguages()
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

QString AppSettings::modelKey(SummaryProvider provider)
{
    // Without a default case, a compiler can warn when a new provider is not handled. The empty
    // key below is reached only by a value outside the enumerators.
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

// Example: for one step up from 1.2, the nearest step is 1.15 at index 2, and the result is index
// 3, 1.3. Three steps down from 1.0 would be index -2, which is clamped to 0 and gives 0.85.
double AppSettings::steppedTextScale(int steps, double currentScale)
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
    // Far beyond the largest step every distance rounds to the same number,
    // so the first step stays the nearest there too (as for infinity).
    const qsizetype last = qsizetype(textScaleSteps.size()) - 1;
    // The index is signed, so stepping below the first entry gives a negative number that the
    // clamp can catch.
    const qsizetype target = std::clamp<qsizetype>(nearest + qsizetype(steps), 0, last);
    return textScaleSteps[target];
}

// --- The settings ---

AppSettings::AppSettings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    // The store is held by reference and must outlive this object. This connection is what makes
    // the typed signals fire, so a setter needs no emit of its own.
    connect(&m_store, &SettingsStore::valueChanged, this, &AppSettings::announce);
}

AppSettings::~AppSettings() = default;

// Sends the value as the getter reports it, with defaults applied, not the raw stored one: when
// the provider key is removed, summaryProviderChanged carries builtin. A key without a branch
// here, such as mainWindowGeometry, is passed over silently, so a new setting with a signal needs
// its own branch.
void AppSettings::announce(const QString& key)
{
    if (key == QLatin1String(Keys::whisperModel))
        emit whisperModelChanged(whisperModel());
    else if (key == QLatin1String(Keys::preferYouTubeCaptions))
        emit preferYouTubeCaptionsChanged(preferYouTubeCaptions());
    else if (key == QLatin1String(Keys::summaryProvider))
        emit summaryProviderChanged(summaryProvider());
    else if (key == QLatin1String(Keys::localServerURL))
        emit localServerURLChanged(localServerURL());
    else if (key == QLatin1String(Keys::keepDownloadedAudio))
        emit keepDownloadedAudioChanged(keepDownloadedAudio());
    else if (key == QLatin1String(Keys::didSeeWelcomeIntro))
        emit didSeeWelcomeIntroChanged(didSeeWelcomeIntro());
    else if (key == QLatin1String(Keys::summaryPrompt))
        emit summaryPromptChanged(summaryPrompt());
    else if (key == QLatin1String(Keys::summaryLanguage))
        emit summaryLanguageChanged(summaryLanguage());
    else if (key == QLatin1String(Keys::chunkLongTranscripts))
        emit chunkLongTranscriptsChanged(chunkLongTranscripts());
    else if (key == QLatin1String(Keys::summaryTextScale))
        emit summaryTextScaleChanged(summaryTextScale());
    else if (key == QLatin1String(Keys::ytDlpChannel))
        emit ytDlpChannelChanged(ytDlpChannel());
    else if (key == QLatin1String(Keys::ytDlpInstalledChannel))
        emit ytDlpInstalledChannelChanged(ytDlpInstalledChannel());
    else if (key == QLatin1String(Keys::showTranscriptTimestamps))
        emit showTranscriptTimestampsChanged(showTranscriptTimestamps());
    else if (const std::optional<SummaryProvider> provider = providerOfModelKey(key))
        emit modelChanged(*provider, model(*provider));
}

// The default stands in for an absent value only. A value of another type reads as false even
// where the default is true: the text "true" under preferYouTubeCaptions gives false.
bool AppSettings::boolValue(const char* key, bool defaultValue) const
{
    const QVariant value = m_store.value(QString::fromLatin1(key));
    if (!value.isValid())
        return defaultValue;
    return value.typeId() == QMetaType::Bool && value.toBool();
}

std::optional<QString> AppSettings::textValue(const QString& key) const
{
    // An absent value is an invalid QVariant, whose type is not QString either, so the one check
    // covers both absent and mistyped values.
    const QVariant value = m_store.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

double AppSettings::doubleValue(const char* key, double defaultValue) const
{
    const QVariant value = m_store.value(QString::fromLatin1(key));
    return isNumber(value) ? value.toDouble() : defaultValue;
}

void AppSettings::write(const QString& key, const QVariant& value)
{
    m_store.setValue(key, value);
}

QString AppSettings::whisperModel() const
{
    // Only an absent or mistyped value takes the default; an empty text is returned as it is,
    // unlike in model().
    return textValue(Keys::whisperModel).value_or(QString::fromLatin1(ModelCatalogue::defaultSpeechModel));
}

void AppSettings::setWhisperModel(const QString& variant)
{
    write(Keys::whisperModel, variant);
}

bool AppSettings::preferYouTubeCaptions() const
{
    return boolValue(Keys::preferYouTubeCaptions, true);
}

void AppSettings::setPreferYouTubeCaptions(bool prefer)
{
    write(Keys::preferYouTubeCaptions, prefer);
}

// Always yields a usable provider, where chosenSummaryProvider() lets an unknown name show: for a
// stored text that matches no provider, this gives builtin and the other gives none.
SummaryProvider AppSettings::summaryProvider() const
{
    const std::optional<QString> text = textValue(Keys::summaryProvider);
    return text ? summaryProviderFromRawValue(*text).value_or(SummaryProvider::builtin) : SummaryProvider::builtin;
}

void AppSettings::setSummaryProvider(SummaryProvider provider)
{
    write(Keys::summaryProvider, rawValue(provider));
}

std::optional<SummaryProvider> AppSettings::chosenSummaryProvider() const
{
    const std::optional<QString> text = textValue(Keys::summaryProvider);
    return text ? summaryProviderFromRawValue(*text) : SummaryProvider::builtin;
}

QString AppSettings::model(SummaryProvider provider) const
{
    // Absent and empty are folded together here, so storing an empty id through setModel() brings
    // back the provider's default.
    const QString stored = textValue(modelKey(provider)).value_or(QString());
    return stored.isEmpty() ? ModelCatalogue::defaultModel(provider) : stored;
}

void AppSettings::setModel(SummaryProvider provider, const QString& modelID)
{
    write(modelKey(provider), modelID);
}

QString AppSettings::localServerURL() const
{
    // Trimming happens on reading, since the setter keeps the address as entered; an address of
    // spaces alone therefore counts as absent.
    const QString stored = textValue(Keys::localServerURL).value_or(QString()).trimmed();
    return stored.isEmpty() ? defaultLocalServerURL() : stored;
}

void AppSettings::setLocalServerURL(const QString& address)
{
    write(Keys::localServerURL, address);
}

std::optional<QUrl> AppSettings::localServerEndpoint(const QString& path) const
{
    QString base = localServerURL();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + u'/' + path);
    // The host check also catches an address entered without a scheme: "localhost:8080/v1" parses
    // with "localhost" as the scheme and no host, and gives none.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool AppSettings::keepDownloadedAudio() const
{
    return boolValue(Keys::keepDownloadedAudio, true);
}

void AppSettings::setKeepDownloadedAudio(bool keep)
{
    write(Keys::keepDownloadedAudio, keep);
}

bool AppSettings::didSeeWelcomeIntro() const
{
    return boolValue(Keys::didSeeWelcomeIntro, false);
}

void AppSettings::setDidSeeWelcomeIntro(bool seen)
{
    write(Keys::didSeeWelcomeIntro, seen);
}

std::optional<QString> AppSettings::summaryPrompt() const
{
    const std::optional<QString> prompt = textValue(Keys::summaryPrompt);
    if (!prompt || prompt->trimmed().isEmpty())
        return std::nullopt;
    return prompt;
}

void AppSettings::setSummaryPrompt(const std::optional<QString>& prompt)
{
    // Uses the same blank test as the getter, so a blank prompt leaves no key behind instead of a
    // value that would be read as none.
    if (!prompt || prompt->trimmed().isEmpty())
        m_store.remove(Keys::summaryPrompt);
    else
        write(Keys::summaryPrompt, *prompt);
}

std::optional<QString> AppSettings::summaryLanguage() const
{
    const std::optional<QString> language = textValue(Keys::summaryLanguage);
    // sameLanguageAsTranscript is not in the list, so that stored choice ends up as none here too,
    // like an unknown language.
    if (!language || !summaryLanguages().contains(*language))
        return std::nullopt;
    return language;
}

void AppSettings::setSummaryLanguage(const std::optional<QString>& language)
{
    write(Keys::summaryLanguage, language.value_or(QString::fromLatin1(sameLanguageAsTranscript)));
}

QString AppSettings::summaryLanguageChoice() const
{
    // No check against summaryLanguages(), so a stored text that summaryLanguage() turns down is
    // still returned here.
    return textValue(Keys::summaryLanguage).value_or(QString::fromLatin1(sameLanguageAsTranscript));
}

bool AppSettings::chunkLongTranscripts() const
{
    return boolValue(Keys::chunkLongTranscripts, true);
}

void AppSettings::setChunkLongTranscripts(bool chunk)
{
    write(Keys::chunkLongTranscripts, chunk);
}

double AppSettings::summaryTextScale() const
{
    // The number is not limited to textScaleSteps; steppedTextScale() accepts any scale and finds
    // the nearest step itself.
    return doubleValue(Keys::summaryTextScale, defaultTextScale);
}

void AppSettings::setSummaryTextScale(double scale)
{
    write(Keys::summaryTextScale, scale);
}

YtDlpChannel AppSettings::ytDlpChannel() const
{
    return storedChannel(textValue(Keys::ytDlpChannel));
}

void AppSettings::setYtDlpChannel(YtDlpChannel channel)
{
    write(Keys::ytDlpChannel, rawValue(channel));
}

std::optional<YtDlpChannel> AppSettings::chosenYtDlpChannel() const
{
    const std::optional<QString> text = textValue(Keys::ytDlpChannel);
    // Differs from ytDlpChannel() only for a text that names no channel: none here, stable there.
    return text ? ytDlpChannelFromRawValue(*text) : YtDlpChannel::stable;
}

YtDlpChannel AppSettings::ytDlpInstalledChannel() const
{
    // Kept under a key of its own, so changing the preferred channel leaves the record of the
    // installed one as it was.
    return storedChannel(textValue(Keys::ytDlpInstalledChannel));
}

void AppSettings::setYtDlpInstalledChannel(YtDlpChannel channel)
{
    write(Keys::ytDlpInstalledChannel, rawValue(channel));
}

bool AppSettings::showTranscriptTimestamps() const
{
    return boolValue(Keys::showTranscriptTimestamps, true);
}

void AppSettings::setShowTranscriptTimestamps(bool show)
{
    write(Keys::showTranscriptTimestamps, show);
}

QByteArray AppSettings::mainWindowGeometry() const
{
    const QVariant value = m_store.value(QString::fromLatin1(Keys::mainWindowGeometry));
    // A value of another type is treated as nothing stored, instead of being converted into bytes
    // that are no window geometry.
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

void AppSettings::setMainWindowGeometry(const QByteArray& geometry)
{
    write(Keys::mainWindowGeometry, geometry);
}

void AppSettings::writeNow()
{
    m_store.sync();
}
