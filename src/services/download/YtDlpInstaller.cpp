/*
 * Keeps one yt-dlp executable in the configured folder: fetches it, verifies it, updates it and
 * runs it. A fetch goes to a hidden file that replaces the installed one after its checksum
 * matches, while an update is left to yt-dlp itself. Every run of yt-dlp passes through run, which
 * stops the caller if the service has gone meanwhile. Version, installed channel, busy flag and
 * last outcome change through setters that signal real changes, and the installed channel is also
 * kept in the settings.
 */
#include "services/download/YtDlpInstaller.h"

#include "BuildSettings.h"
#include "library/folder/LibraryLocation.h"
#include "library/settings/AppSettings.h"
#include "platform/desktop/Logging.h"
#include "platform/files/FileError.h"
#include "platform/net/ResumableDownload.h"
#include "platform/tasks/CancellationError.h"
#include "services/download/DownloadFolder.h"
#include "services/download/DownloadServiceError.h"
#include "services/download/YtDlpCommand.h"
#include "services/download/YtDlpOutput.h"
#include "services/download/YtDlpRelease.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <sys/stat.h>
#include <unistd.h>

namespace {

WorkProgress fetchingBinary()
{
    return WorkProgress::busy(QStringLiteral("Getting yt-dlp…"));
}

WorkProgress updatingBinary()
{
    return WorkProgress::busy(QStringLiteral("Updating yt-dlp…"));
}

// Reads errno, so it must be called right after the failed system call, before another call can
// change the value.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The download of a new executable, beside the installed one under a name
// nothing runs; removed (with its part file) unless it was installed.
class PendingExecutable
{
public:
    // The leading dot hides the file, and the UUID, 32 hexadecimal digits without dashes, keeps
    // two downloads from sharing a name. removeLeftoverDownloads relies on the same prefix, so the
    // two must change together.
    explicit PendingExecutable(const QString& folder)
        : m_path(QDir(folder).filePath(QStringLiteral(".%1-%2")
                                           .arg(QLatin1String(ytDlpAssetName),
                                                QUuid::createUuid().toString(QUuid::Id128))))
    {
    }

    ~PendingExecutable()
    {
        if (!m_installed) {
            QFile::remove(m_path);
            QFile::remove(ResumableDownload::partialPath(m_path));
        }
    }

    const QString& path() const { return m_path; }

    // Makes the verified download executable and renames it over `target` in
    // one step, so the old executable stays until the new one is whole.
    void install(const QString& target)
    {
        const QByteArray path = QFile::encodeName(m_path);
        // The permission is set before the rename, so the final path does not name a new file that
        // cannot yet be run.
        if (::chmod(path.constData(), 0755) != 0)
            throw FileError(QStringLiteral("Could not make %1 executable: %2").arg(m_path, systemError()));
        // A rename replaces its target in one step only within one file system, which is why the
        // download is kept in the same folder as the target.
        if (std::rename(path.constData(), QFile::encodeName(target).constData()) != 0)
            throw FileError(QStringLiteral("Could not move yt-dlp to %1: %2").arg(target, systemError()));
        // Set last: if either step above throws, the destructor still removes the download.
        m_installed = true;
    }

private:
    QString m_path;
    bool m_installed = false;
};

// Downloads of an executable that a killed run left behind: hidden files
// named like PendingExecutable's. Links are removed as links.
void removeLeftoverDownloads(const QString& folder)
{
    const QDir directory(folder);
    const QString prefix = QStringLiteral(".%1-").arg(QLatin1String(ytDlpAssetName));
    // Hidden is needed to list names that begin with a dot, and System to list broken links. The
    // installed executable cannot match, since the prefix is longer than its whole name.
    const QStringList names = directory.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        QFile::remove(directory.filePath(name));
}

} // namespace

YtDlpInstaller::Configuration YtDlpInstaller::Configuration::defaults()
{
    return {QUrl(QString::fromUtf8(BuildSettings::toolReleasesBaseUrl)), LibraryLocation::binDirectory().toLocalFile()};
}

YtDlpInstaller::YtDlpInstaller(AppSettings& settings, Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_configuration(std::move(configuration))
    , m_network(new QNetworkAccessManager(this))
    , m_installedChannel(settings.ytDlpInstalledChannel())
{
    // Runs before this object can start a fetch, so no download of its own is lost.
    removeLeftoverDownloads(m_configuration.binDirectory);
}

YtDlpInstaller::~YtDlpInstaller() = default;

QString YtDlpInstaller::binaryPath() const
{
    return QDir(m_configuration.binDirectory).filePath(QString::fromLatin1(ytDlpAssetName));
}

bool YtDlpInstaller::isInstalled() const
{
    // A file without execute permission counts as not installed, so the next ensureBinary fetches
    // a new one.
    return ::access(QFile::encodeName(binaryPath()).constData(), X_OK) == 0;
}

std::optional<QString> YtDlpInstaller::versionDescription() const
{
    // An empty string means that yt-dlp ran but printed no version; it is shown like an unknown
    // one. With version "1.2" the result is "1.2 (" plus the channel's display name plus ")".
    if (!m_version || m_version->isEmpty())
        return std::nullopt;
    return *m_version + QStringLiteral(" (") + displayName(m_installedChannel) + u')';
}

// The executable.

QCoro::Task<> YtDlpInstaller::ensureBinary(ProgressHandler onProgress, SwitchReport switchReport,
                                            std::stop_token token)
{
    const YtDlpChannel preferred = m_settings.ytDlpChannel();
    // A missing executable is fetched straight from the preferred channel, so no switch is needed
    // afterwards. This fetch is reported whatever switchReport says, and its errors reach the
    // caller, because nothing can run without the executable.
    if (!isInstalled()) {
        report(onProgress, fetchingBinary());
        co_await fetchBinary(preferred, token);
        co_return;
    }
    // The version is read at first use. After a failed start it stays unset, so the next call
    // tries again.
    if (!m_version)
        co_await refreshVersion();
    if (preferred == m_installedChannel)
        co_return;
    if (switchReport == SwitchReport::announced)
        report(onProgress, updatingBinary());
    // update returns a failed start or a nonzero exit as an outcome, which is dropped here. The
    // installed channel then still differs from the preferred one, and the next call tries the
    // switch again.
    co_await update(preferred, token); // a failed switch does not stop the caller
}

QCoro::Task<> YtDlpInstaller::updateAfterFailure(ProgressHandler onProgress, std::stop_token token)
{
    report(onProgress, updatingBinary());
    const YtDlpChannel preferred = m_settings.ytDlpChannel();
    co_await update(preferred, token);
    // The outcome of the update is ignored, but a cancellation must end here, or the caller would
    // start its second download.
    throwIfCancelled(token);
}

QCoro::Task<> YtDlpInstaller::fetchBinary(YtDlpChannel channel, std::stop_token token)
{
    const QString folder = m_configuration.binDirectory;
    DownloadFolder::make(folder);
    // Must run before this fetch creates its own file, whose name matches the same pattern.
    removeLeftoverDownloads(folder);
    // As a local object it removes the download when any later step before the rename throws or is
    // cancelled.
    PendingExecutable candidate(folder);
    const QUrl url = downloadURL(channel, m_configuration.releasesBaseUrl);
    co_await YtDlpRelease::fetchExecutable(*m_network, url, candidate.path(), m_configuration.limits.executable,
                                           token);
    // Throws unless the checksums match, so the install below is reached with a verified file
    // only.
    co_await verifyChecksum(channel, YtDlpRelease::fileChecksum(candidate.path()), token);
    candidate.install(binaryPath());
    // Nothing to clear on Linux: downloaded files carry no quarantine mark.

    const QStringList arguments = YtDlpCommand::version();
    // Runs without the caller's token: the new executable is already in place, and a cancellation
    // now should not keep its version and channel from being recorded.
    const ChildProcess::Result result = co_await run(arguments);
    setVersion(result.standardOutput.trimmed());
    setInstalledChannel(channel);
}

// Compares `digest` with the checksum the same release publishes for the
// executable; any doubt fails the fetch before anything is installed.
QCoro::Task<> YtDlpInstaller::verifyChecksum(YtDlpChannel channel, std::optional<QByteArray> digest,
                                             std::stop_token token)
{
    const QUrl url = checksumsURL(channel, m_configuration.releasesBaseUrl);
    const QByteArray sums = co_await YtDlpRelease::fetchChecksums(*m_network, url, m_configuration.limits.checksums,
                                                                  token);
    const QString asset = QString::fromLatin1(ytDlpAssetName);
    const std::optional<QByteArray> published = YtDlpRelease::publishedChecksum(sums, asset);
    if (!published)
        throw DownloadServiceError::binaryDownloadFailed(
            QStringLiteral("the release publishes no checksum for %1").arg(asset));
    if (!digest)
        throw DownloadServiceError::binaryDownloadFailed(QStringLiteral("the downloaded file could not be read"));
    // The comparison is byte for byte, so fileChecksum and publishedChecksum must deliver the same
    // form of the digest.
    if (*published != *digest)
        throw DownloadServiceError::binaryDownloadFailed(QStringLiteral("the checksum does not match the release's"));
}

QCoro::Task<> YtDlpInstaller::refreshVersion()
{
    // A failed start makes the version unknown instead of raising an error. Other exceptions, such
    // as the cancellation from run, leave before the member is touched.
    std::optional<QString> version;
    try {
        const QStringList arguments = YtDlpCommand::version();
        const ChildProcess::Result result = co_await run(arguments);
        version = result.standardOutput.trimmed();
    } catch (const ChildProcess::StartError&) {
        version.reset();
    }
    setVersion(version);
}

QCoro::Task<YtDlpUpdateOutcome> YtDlpInstaller::update(YtDlpChannel channel, std::stop_token token)
{
    // These two carry the outcome out of the try block. Past the startError test the result is
    // always set, because any other exception has already left the coroutine.
    std::optional<ChildProcess::Result> result;
    std::optional<QString> startError;
    try {
        const QStringList arguments = YtDlpCommand::updateTo(channel);
        const ChildProcess::LineHandler noLines;
        ChildProcess::Result finished = co_await run(arguments, noLines, token);
        result.emplace(std::move(finished));
    } catch (const ChildProcess::StartError& error) {
        startError = error.message();
    }
    if (startError)
        co_return YtDlpUpdateOutcome{*startError, true};

    // The version is read again whatever the exit status, since the executable may have replaced
    // itself. This wait must come before the channel is detected, which needs the new version.
    co_await refreshVersion();
    if (m_version) {
        // The line break keeps the last word of one stream from running into the first word of the
        // other.
        const QString printed = result->standardOutput + u'\n' + result->standardError;
        // The channel is taken from what yt-dlp reports and not from the one requested. If none is
        // recognised, the recorded channel stays.
        if (const std::optional<YtDlpChannel> detected = YtDlpOutput::mentionedChannel(printed, *m_version))
            setInstalledChannel(*detected);
    }
    co_return YtDlpOutput::updateOutcome(result->status, result->standardOutput, result->standardError);
}

void YtDlpInstaller::setInstalledChannel(YtDlpChannel channel)
{
    // The setting is written on every call, but the signal is sent only when the channel differs
    // from the one in memory.
    m_settings.setYtDlpInstalledChannel(channel);
    if (channel == m_installedChannel)
        return;
    m_installedChannel = channel;
    emit installedChannelChanged();
}

// The settings window's actions.

QCoro::Task<> YtDlpInstaller::checkForUpdates()
{
    co_await refreshBinary(true);
}

QCoro::Task<> YtDlpInstaller::updateIfInstalled()
{
    co_await refreshBinary(false);
}

QCoro::Task<> YtDlpInstaller::loadVersionIfNeeded()
{
    // An empty version string also counts as loaded, so it is not read again here.
    if (m_version || !isInstalled())
        co_return;
    co_await refreshVersion();
}

// Shared by both actions; they differ when no executable is installed. Then checkForUpdates
// fetches one, while updateIfInstalled leaves things as they are.
QCoro::Task<> YtDlpInstaller::refreshBinary(bool userInitiated)
{
    if (m_isUpdating)
        co_return; // a second click while an update runs
    // No wait lies between the test above and this line, so two calls on the same thread cannot
    // both get past it.
    setUpdating(true);
    setLastUpdate(std::nullopt);
    const YtDlpChannel preferred = m_settings.ytDlpChannel();
    if (isInstalled()) {
        const YtDlpUpdateOutcome outcome = co_await update(preferred);
        setLastUpdate(outcome);
    } else if (userInitiated) {
        const YtDlpUpdateOutcome outcome = co_await fetchForSettings(preferred);
        setLastUpdate(outcome);
    }
    // Cleared after the outcome is stored, so whoever reacts to the end of the update already
    // finds the new result.
    setUpdating(false);
}

QCoro::Task<YtDlpUpdateOutcome> YtDlpInstaller::fetchForSettings(YtDlpChannel channel)
{
    std::optional<QString> failure;
    try {
        co_await fetchBinary(channel);
    } catch (const CancellationError&) {
        // This can mean that the service no longer exists (see run), so it must pass on without a
        // member being touched.
        throw;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        co_return YtDlpUpdateOutcome{*failure, true};
    // fetchBinary has set the version by now. With "1.2" the text reads "Downloaded yt-dlp 1.2 (",
    // the channel's display name and ").".
    co_return YtDlpUpdateOutcome{QStringLiteral("Downloaded yt-dlp ") + m_version.value_or(QString()) + QStringLiteral(" (")
                                     + displayName(channel) + QStringLiteral(")."),
                                 false};
}

// Running yt-dlp.

QCoro::Task<ChildProcess::Result> YtDlpInstaller::run(QStringList arguments, ChildProcess::LineHandler onLine,
                                                       std::stop_token token)
{
    const QString binary = binaryPath();
    // The child may outlive the service (a version read still running when
    // the service goes): then no caller may touch the service again.
    const QPointer<YtDlpInstaller> alive(this);
    // The path was copied to a local above, and no member is used between this wait and the test
    // below. Code added here must keep to that.
    ChildProcess::Result result = co_await execute(binary, arguments, onLine, token);
    if (!alive)
        throw CancellationError();
    co_return result;
}

// Works on its by-value parameters alone and uses no member, because it can resume after the
// service is gone; the check for that follows in run.
QCoro::Task<ChildProcess::Result> YtDlpInstaller::execute(QString binary, QStringList arguments,
                                                           ChildProcess::LineHandler onLine, std::stop_token token)
{
    // The quoted form is for the log; the child gets the arguments as a list.
    const QString commandLine = ChildProcess::shellQuoted(binary, arguments);
    qCDebug(lcDownloadService, "yt-dlp launch: %s", qUtf8Printable(commandLine));
    ChildProcess::Result result = co_await ChildProcess::run(binary, arguments, onLine, token);
    // A nonzero exit is logged with its error output but still returned normally, since callers
    // judge the status differently.
    if (result.status == 0)
        qCDebug(lcDownloadService, "yt-dlp exit 0: %s", qUtf8Printable(commandLine));
    else
        qCCritical(lcDownloadService, "yt-dlp exit %d: %s\nstderr: %s", result.status, qUtf8Printable(commandLine),
                   qUtf8Printable(result.standardError));
    co_return result;
}

// Observed state.

void YtDlpInstaller::setVersion(const std::optional<QString>& version)
{
    // Two unset versions compare equal, so repeated failed reads send no signal.
    if (version == m_version)
        return;
    // Stored before the signal, so a slot that reads the version gets the new one; the setters
    // below keep the same order.
    m_version = version;
    emit versionChanged();
}

void YtDlpInstaller::setUpdating(bool updating)
{
    if (updating == m_isUpdating)
        return;
    m_isUpdating = updating;
    emit isUpdatingChanged();
}

void YtDlpInstaller::setLastUpdate(const std::optional<YtDlpUpdateOutcome>& outcome)
{
    // refreshBinary clears the outcome first, so the same outcome twice in a row is still
    // signalled both times.
    if (outcome == m_lastUpdate)
        return;
    m_lastUpdate = outcome;
    emit lastUpdateChanged();
}
