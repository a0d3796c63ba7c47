#pragma once

#include "library/SummaryProvider.h"
#include "library/YtDlpChannel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>

/// The typed reads of the user's settings (SettingsStore::shared()) with their
/// defaults, and the fixed tables that go with them. Every read goes to the
/// store at the moment of the call; nothing here writes or caches.
///
/// Stored values keep their JSON type, and a value of the wrong type never
/// passes for a usable one: a boolean read of anything but a boolean is false,
/// a text read of anything but a text is absent, a number read of anything but
/// a number is absent. Absent values take the read's default.
namespace AppSettings {

/// The settings keys.
namespace Keys {
inline constexpr char whisperModel[] = "whisperModel";
inline constexpr char preferYouTubeCaptions[] = "preferYouTubeCaptions";
inline constexpr char summaryProvider[] = "summaryProvider";
inline constexpr char builtInModel[] = "builtInModel";
inline constexpr char claudeModel[] = "claudeModel";
inline constexpr char openAIModel[] = "openAIModel";
inline constexpr char openRouterModel[] = "openRouterModel";
inline constexpr char geminiModel[] = "geminiModel";
inline constexpr char localModel[] = "localModel";
inline constexpr char localServerURL[] = "localServerURL";
inline constexpr char keepDownloadedAudio[] = "keepDownloadedAudio";
inline constexpr char didSeeWelcomeIntro[] = "didSeeWelcomeIntro";
inline constexpr char summaryPrompt[] = "summaryPrompt";
inline constexpr char summaryLanguage[] = "summaryLanguage";
inline constexpr char chunkLongTranscripts[] = "chunkLongTranscripts";
inline constexpr char summaryTextScale[] = "summaryTextScale";
inline constexpr char ytDlpChannel[] = "ytDlpChannel";
inline constexpr char ytDlpInstalledChannel[] = "ytDlpInstalledChannel";
} // namespace Keys

inline constexpr char defaultWhisperModel[] = "large-v3-v20240930_626MB";
inline constexpr double defaultTextScale = 1.0;
/// The summary text sizes, smallest first.
inline constexpr std::array<double, 7> textScaleSteps{0.85, 1.0, 1.15, 1.3, 1.5, 1.75, 2.0};

/// Plain HTTP to the local machine, port 11434, path "/v1" (a build setting).
QString defaultLocalServerURL();

/// The 40 languages offered for summaries, in the settings window's order.
const QStringList& summaryLanguages();

/// One entry of a provider's model catalogue.
struct ModelChoice {
    QString id;
    QString name;
    friend bool operator==(const ModelChoice&, const ModelChoice&) = default;
};

// Typed reads of one key, with the rules above. Views that bind a key directly
// use these with the same default as the named reads below.
bool boolValue(const QString& key, bool defaultValue);
std::optional<QString> textValue(const QString& key);
double doubleValue(const QString& key, double defaultValue);

/// The stored text unchanged (also when empty); absent: defaultWhisperModel.
QString whisperModel();
bool preferYouTubeCaptions();
/// The stored provider; absent or naming none: builtin.
SummaryProvider summaryProvider();
/// The stored model id of the provider when not empty (untrimmed), else its default.
QString model(SummaryProvider provider);
QString modelKey(SummaryProvider provider);
QString defaultModel(SummaryProvider provider);
/// The provider's catalogue; the first entry is its default model.
QList<ModelChoice> models(SummaryProvider provider);
/// The short display name of a model id: the built-in models' names before
/// " — ", otherwise the part after the last "/".
QString modelDisplayName(const QString& modelID);
/// The key-store account of the provider's API key; none for builtin and local.
std::optional<QString> keychainAccount(SummaryProvider provider);
/// The stored API key; none without an account (the key store is not asked)
/// or without a readable key.
std::optional<QString> apiKey(SummaryProvider provider);
/// The stored server address trimmed; absent or blank: defaultLocalServerURL().
QString localServerURL();
/// `path` under the local server's address (trailing "/" removed first); none
/// unless the result is a URL with a scheme and a host.
std::optional<QUrl> localServerEndpoint(const QString& path);
bool keepDownloadedAudio();
/// The stored prompt untrimmed, unless it is blank.
std::optional<QString> summaryPrompt();
/// The stored language when it is one of summaryLanguages() exactly.
std::optional<QString> summaryLanguage();
bool chunkLongTranscripts();
/// The preferred channel; absent or naming none: stable.
YtDlpChannel ytDlpChannel();
/// The text-size step `steps` steps from the step nearest to `currentScale`
/// (of two equally near steps the smaller), clamped to the smallest and largest.
double steppedTextScale(int steps, double currentScale);

} // namespace AppSettings
