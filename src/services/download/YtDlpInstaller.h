#pragma once

// The yt-dlp executable: the one tool the application installs and keeps on
// the user's release channel, and what the settings window shows of it.
//
// Usage (main thread, inside coroutines):
//   YtDlpInstaller installer(settings);    // one per application, made in main()
//   co_await installer.ensureBinary(onProgress, token);   // before a download
//   // the settings window:
//   connect(&installer, &YtDlpInstaller::isUpdatingChanged, ...);
//   co_await installer.checkForUpdates();
//
// The executable is "yt-dlp_linux" in the bin folder. A fetched executable is
// written beside the installed one and renamed over it only after its SHA-256
// matched the release's published "SHA2-256SUMS"; a failed fetch leaves the
// installed one as it was.
//
// Errors: DownloadServiceError for the installer's own failures, FileError
// for folders and files, DownloadTransferError for a failed transfer and
// ChildProcess::StartError for a yt-dlp that cannot be started. Cancelling
// `token` aborts a transfer and terminates a running yt-dlp; the operation
// then ends with CancellationError.
//
// The four observed values change only on this object's thread (the main
// thread), and each signal fires only when its value really changed.

#include "library/settings/YtDlpChannel.h"
#include "platform/tasks/ChildProcess.h"
#include "platform/tasks/WorkProgress.h"
#include "services/download/YtDlpRelease.h"
#include "services/download/YtDlpUpdateOutcome.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <stop_token>

class AppSettings;
class QNetworkAccessManager;

class YtDlpInstaller : public QObject
{
    Q_OBJECT

public:
    struct Configuration {
        /// The host serving the tool's releases (BuildSettings::toolReleasesBaseUrl).
        QUrl releasesBaseUrl;
        /// The folder of the executable (LibraryLocation::binDirectory()).
        QString binDirectory;
        /// What the release's executable and checksum list may take.
        YtDlpRelease::Limits limits = {};

        static Configuration defaults();
    };

    /// Whether ensureBinary() says that it switches the channel.
    enum class SwitchReport { announced, silent };

    /// Reads the preferred channel from `settings` at each use, the installed
    /// channel once, here, and records the installed channel there.
    explicit YtDlpInstaller(AppSettings& settings, Configuration configuration = Configuration::defaults(),
                            QObject* parent = nullptr);
    ~YtDlpInstaller() override;

    // Observed state, for the settings window.

    /// What the executable printed for "--version", trimmed; none until read
    /// and after a failed read.
    std::optional<QString> version() const { return m_version; }
    /// The channel of the installed executable ("ytDlpInstalledChannel").
    YtDlpChannel installedChannel() const { return m_installedChannel; }
    /// True while a settings action fetches or updates the executable.
    bool isUpdating() const { return m_isUpdating; }
    /// The outcome of the last settings action that did work.
    std::optional<YtDlpUpdateOutcome> lastUpdate() const { return m_lastUpdate; }

    /// The executable's path: "yt-dlp_linux" in the bin folder.
    QString binaryPath() const;
    /// Whether a file exists at binaryPath() that the user may execute (checked at each call).
    bool isInstalled() const;
    /// "2025.01.15 (Stable)"; none while the version is unknown or empty.
    std::optional<QString> versionDescription() const;

    // What a download asks first.

    /// Fetches the executable on the preferred channel when it is missing, or
    /// switches it to that channel when it is on another one (a failed switch
    /// is not an error here). Reports "Getting yt-dlp…", and "Updating
    /// yt-dlp…" unless the switch is `silent`.
    QCoro::Task<> ensureBinary(ProgressHandler onProgress, SwitchReport switchReport = SwitchReport::announced,
                               std::stop_token token = {});
    /// After a failed download: reports "Updating yt-dlp…" and updates the
    /// executable onto the preferred channel. Throws only CancellationError.
    QCoro::Task<> updateAfterFailure(ProgressHandler onProgress, std::stop_token token);

    // The executable.

    /// Downloads, verifies and installs the channel's executable, reads its
    /// version and records the channel.
    QCoro::Task<> fetchBinary(YtDlpChannel channel, std::stop_token token = {});
    /// Reads the installed executable's version into version(). Never throws.
    QCoro::Task<> refreshVersion();
    /// Runs yt-dlp's self-update onto `channel`, re-reads the version, detects
    /// the installed channel from what the update printed, and returns the
    /// outcome without storing it. Never throws.
    QCoro::Task<YtDlpUpdateOutcome> update(YtDlpChannel channel, std::stop_token token = {});
    /// Sets installedChannel() and stores it under "ytDlpInstalledChannel"
    /// (written also when unchanged).
    void setInstalledChannel(YtDlpChannel channel);

    // The settings window's actions. None of them throws.

    /// "Check for Updates": updates the installed executable, or fetches it when missing.
    QCoro::Task<> checkForUpdates();
    /// After the user picked another channel: updates the executable if one is installed.
    QCoro::Task<> updateIfInstalled();
    /// When the settings pane is shown: reads the version if it is unknown and an executable is installed.
    QCoro::Task<> loadVersionIfNeeded();

    // Running yt-dlp.

    /// Runs the installed executable with `arguments` (see execute()).
    QCoro::Task<ChildProcess::Result> run(QStringList arguments, ChildProcess::LineHandler onLine = {},
                                          std::stop_token token = {});
    /// Runs `binary` with `arguments` to its end, logging the command line at
    /// launch and the exit. Cancelling `token` terminates the child; the call
    /// still returns its status and output once it has exited.
    static QCoro::Task<ChildProcess::Result> execute(QString binary, QStringList arguments,
                                                     ChildProcess::LineHandler onLine = {},
                                                     std::stop_token token = {});

signals:
    void versionChanged();
    void installedChannelChanged();
    void isUpdatingChanged();
    void lastUpdateChanged();

private:
    QCoro::Task<> refreshBinary(bool userInitiated);
    QCoro::Task<YtDlpUpdateOutcome> fetchForSettings(YtDlpChannel channel);
    QCoro::Task<> verifyChecksum(YtDlpChannel channel, std::optional<QByteArray> digest, std::stop_token token);

    void setVersion(const std::optional<QString>& version);
    void setUpdating(bool updating);
    void setLastUpdate(const std::optional<YtDlpUpdateOutcome>& outcome);

    AppSettings& m_settings;
    Configuration m_configuration;
    QNetworkAccessManager* m_network;
    std::optional<QString> m_version;
    YtDlpChannel m_installedChannel;
    bool m_isUpdating = false;
    std::optional<YtDlpUpdateOutcome> m_lastUpdate;
};
