#pragma once

#include "library/settings/SummaryProvider.h"
#include "library/settings/YtDlpChannel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>

class SettingsStore;

/// The user's settings as one typed object over a SettingsStore, with the
/// fixed tables of their values (the models offered are ModelCatalogue's). The application shell makes one and hands
/// it to the library, the pipeline and its services, and the windows:
///
///   AppSettings settings(SettingsStore::shared());
///   settings.setSummaryProvider(SummaryProvider::claude);
///   connect(&settings, &AppSettings::summaryProviderChanged, view, &View::refresh);
///
/// Every read goes to the store at the moment of the call; nothing is cached.
/// Each `<name>Changed` signal follows the store: it is emitted whenever the
/// store announces its key (on every write, also of the same value, and when
/// the key is removed), whoever wrote it, with the value read afterwards.
///
/// Stored values keep their JSON type, and a value of the wrong type never
/// passes for a usable one: a boolean read of anything but a boolean is false,
/// a text read of anything but a text is absent, a number read of anything but
/// a number is absent. Absent values take the read's default.
class AppSettings : public QObject
{
    Q_OBJECT
public:
    /// The settings keys.
    struct Keys {
        static constexpr char whisperModel[] = "whisperModel";
        static constexpr char preferYouTubeCaptions[] = "preferYouTubeCaptions";
        static constexpr char summaryProvider[] = "summaryProvider";
        static constexpr char builtInModel[] = "builtInModel";
        static constexpr char claudeModel[] = "claudeModel";
        static constexpr char openAIModel[] = "openAIModel";
        static constexpr char openRouterModel[] = "openRouterModel";
        static constexpr char geminiModel[] = "geminiModel";
        static constexpr char localModel[] = "localModel";
        static constexpr char localServerURL[] = "localServerURL";
        static constexpr char keepDownloadedAudio[] = "keepDownloadedAudio";
        static constexpr char didSeeWelcomeIntro[] = "didSeeWelcomeIntro";
        static constexpr char summaryPrompt[] = "summaryPrompt";
        static constexpr char summaryLanguage[] = "summaryLanguage";
        static constexpr char chunkLongTranscripts[] = "chunkLongTranscripts";
        static constexpr char summaryTextScale[] = "summaryTextScale";
        static constexpr char ytDlpChannel[] = "ytDlpChannel";
        static constexpr char ytDlpInstalledChannel[] = "ytDlpInstalledChannel";
        static constexpr char showTranscriptTimestamps[] = "showTranscriptTimestamps";
        static constexpr char mainWindowGeometry[] = "mainWindowGeometry";
    };

    // --- The fixed tables ---

    static constexpr double defaultTextScale = 1.0;
    /// The summary text sizes, smallest first.
    static constexpr std::array<double, 7> textScaleSteps{0.85, 1.0, 1.15, 1.3, 1.5, 1.75, 2.0};
    /// What the settings window stores for "Same as transcript".
    static constexpr char sameLanguageAsTranscript[] = "auto";

    /// Plain HTTP to the local machine, port 11434, path "/v1" (a build setting).
    static QString defaultLocalServerURL();
    /// The 40 languages offered for summaries, in the settings window's order.
    static const QStringList& summaryLanguages();
    /// The key of the provider's chosen model.
    static QString modelKey(SummaryProvider provider);
    /// The text-size step `steps` steps from the step nearest to `currentScale`
    /// (of two equally near steps the smaller), clamped to the smallest and largest.
    static double steppedTextScale(int steps, double currentScale);

    // --- The settings ---

    explicit AppSettings(SettingsStore& store, QObject* parent = nullptr);
    ~AppSettings() override;

    /// The stored text unchanged (also when empty); absent: ModelCatalogue::defaultSpeechModel.
    QString whisperModel() const;
    void setWhisperModel(const QString& variant);

    /// Absent: true.
    bool preferYouTubeCaptions() const;
    void setPreferYouTubeCaptions(bool prefer);

    /// The stored provider; absent or naming none: builtin.
    SummaryProvider summaryProvider() const;
    void setSummaryProvider(SummaryProvider provider);
    /// What the settings window's picker shows: the stored provider; absent
    /// (or not a text): builtin; a text naming no provider: none.
    std::optional<SummaryProvider> chosenSummaryProvider() const;

    /// The stored model id of the provider when not empty (untrimmed), else
    /// its default (ModelCatalogue::defaultModel).
    QString model(SummaryProvider provider) const;
    /// Stores `modelID` unchanged under the provider's model key.
    void setModel(SummaryProvider provider, const QString& modelID);

    /// The stored server address trimmed; absent or blank: defaultLocalServerURL().
    QString localServerURL() const;
    /// Stores the address as entered.
    void setLocalServerURL(const QString& address);
    /// `path` under the local server's address (trailing "/" removed first); none
    /// unless the result is a URL with a scheme and a host.
    std::optional<QUrl> localServerEndpoint(const QString& path) const;

    /// Absent: true.
    bool keepDownloadedAudio() const;
    void setKeepDownloadedAudio(bool keep);

    /// Absent: false.
    bool didSeeWelcomeIntro() const;
    void setDidSeeWelcomeIntro(bool seen);

    /// The stored prompt untrimmed, unless it is blank.
    std::optional<QString> summaryPrompt() const;
    /// Stores the prompt unchanged; none or a blank prompt removes the key.
    void setSummaryPrompt(const std::optional<QString>& prompt);

    /// The stored language when it is one of summaryLanguages() exactly; else
    /// none, the transcript's own language.
    std::optional<QString> summaryLanguage() const;
    /// Stores the language; none stores sameLanguageAsTranscript.
    void setSummaryLanguage(const std::optional<QString>& language);
    /// What the settings window's picker shows: the stored text unchanged;
    /// absent (or not a text): sameLanguageAsTranscript.
    QString summaryLanguageChoice() const;

    /// Absent: true.
    bool chunkLongTranscripts() const;
    void setChunkLongTranscripts(bool chunk);

    /// The stored number; absent or not a number: defaultTextScale.
    double summaryTextScale() const;
    void setSummaryTextScale(double scale);

    /// The preferred channel; absent or naming none: stable.
    YtDlpChannel ytDlpChannel() const;
    void setYtDlpChannel(YtDlpChannel channel);
    /// What the settings window's picker shows: the stored channel; absent
    /// (or not a text): stable; a text naming no channel: none.
    std::optional<YtDlpChannel> chosenYtDlpChannel() const;

    /// The channel of the installed yt-dlp; absent or naming none: stable.
    YtDlpChannel ytDlpInstalledChannel() const;
    void setYtDlpInstalledChannel(YtDlpChannel channel);

    /// Whether transcripts show their time column; absent: true.
    bool showTranscriptTimestamps() const;
    void setShowTranscriptTimestamps(bool show);

    /// The main window's size and place as the window system last had them
    /// (the bytes of QWidget::saveGeometry); empty when none are stored.
    QByteArray mainWindowGeometry() const;
    void setMainWindowGeometry(const QByteArray& geometry);

    /// Writes what is still only in memory to the store's file; the store
    /// otherwise writes at the event loop's next turn, which a quit never sees.
    void writeNow();

    /// The store underneath, for what the library keeps there beside the
    /// user's choices (where the library folder is).
    SettingsStore& store() const { return m_store; }

signals:
    void whisperModelChanged(const QString& variant);
    void preferYouTubeCaptionsChanged(bool prefer);
    void summaryProviderChanged(SummaryProvider provider);
    /// One of the six model keys changed.
    void modelChanged(SummaryProvider provider, const QString& modelID);
    void localServerURLChanged(const QString& address);
    void keepDownloadedAudioChanged(bool keep);
    void didSeeWelcomeIntroChanged(bool seen);
    void summaryPromptChanged(const std::optional<QString>& prompt);
    void summaryLanguageChanged(const std::optional<QString>& language);
    void chunkLongTranscriptsChanged(bool chunk);
    void summaryTextScaleChanged(double scale);
    void ytDlpChannelChanged(YtDlpChannel channel);
    void ytDlpInstalledChannelChanged(YtDlpChannel channel);
    void showTranscriptTimestampsChanged(bool show);

private:
    void announce(const QString& key);

    bool boolValue(const char* key, bool defaultValue) const;
    std::optional<QString> textValue(const QString& key) const;
    double doubleValue(const char* key, double defaultValue) const;
    void write(const QString& key, const QVariant& value);

    SettingsStore& m_store;
};
