/*
 * Keeps a yt-dlp executable in the bin folder and runs it as a child process to fetch a video's
 * audio or captions. Both jobs first refuse an address that begins with a dash, then make sure the
 * executable is present and try to bring it to the preferred channel. A new executable is
 * downloaded to a hidden file, compared with the release's checksum and only then renamed into
 * place. Child processes go through run(), which ends its caller with a cancellation if the
 * service was destroyed meanwhile. Version, channel, running flag and last outcome are shared
 * state, changed through setters that signal.
 */
#include "services/download/DownloadService.h"

#include "BuildSettings.h"
#include "library/AppSettings.h"
#include "library/LibraryLocation.h"
#include "platform/CancellationError.h"
#include "platform/FileError.h"
#include "platform/Logging.h"
#include "platform/MainThread.h"
#include "platform/SafeRemoval.h"
#include "services/download/CaptionFile.h"
#include "services/download/DownloadServiceError.h"
#include "services/download/DownloadTransferError.h"
#include "services/download/YtDlpCommand.h"
#include "services/download/YtDlpOutput.h"
#include "services/download/YtDlpRelease.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr ProcessingStep step = ProcessingStep::download;

ProcessingProgress fetchingBinary()
{
    return ProcessingProgress::busy(step, QStringLiteral("Getting yt-dlp…"));
}

ProcessingProgress updatingBinary()
{
    return ProcessingProgress::busy(step, QStringLiteral("Updating yt-dlp…"));
}

// Reads errno, so it has to be called before another system call can overwrite it.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void makeFolder(const QString& path)
{
    std::error_code error;
    // The error-code form does not throw for file system errors, and a folder that already exists
    // is not an error.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        throw FileError(QStringLiteral("Could not create the folder %1: %2")
                            .arg(path, QString::fromLocal8Bit(error.message().c_str())));
}

// The download of a new executable, beside the installed one under a name
// nothing runs; removed unless it was installed.
class PendingExecutable
{
public:
    explicit PendingExecutable(const QString& folder)
        : m_file(QDir(folder).filePath(QStringLiteral(".%1-%2")
                                           .arg(QLatin1String(ytDlpAssetName),
                                                QUuid::createUuid().toString(QUuid::Id128))))
    {
        // NewOnly makes the open fail if the name is taken, so an existing file is never
        // overwritten; the random part of the name makes that unlikely.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw FileError(QStringLiteral("Could not create a file in %1: %2").arg(folder, m_file.errorString()));
    }

    ~PendingExecutable()
    {
        // Covers the paths out of a fetch that end in an exception, cancellation included, so a
        // partial or rejected download does not stay behind.
        if (!m_installed)
            m_file.remove();
    }

    QFile& file() { return m_file; }

    // Makes the verified download executable and renames it over `target` in
    // one step, so the old executable stays until the new one is whole. The
    // file is closed first: a file open for writing cannot be executed.
    void install(const QString& target)
    {
        const QString path = m_file.fileName();
        // Buffered bytes may fail to reach the disk only now, for example when it is full.
        // Checking here keeps a truncated file from replacing the working executable.
        if (!m_file.flush())
            throw FileError(QStringLiteral("Could not write %1: %2").arg(path, m_file.errorString()));
        m_file.close();
        if (::chmod(QFile::encodeName(path).constData(), 0755) != 0)
            throw FileError(QStringLiteral("Could not make %1 executable: %2").arg(path, systemError()));
        // Both names lie in the same folder, so this is a rename within one directory. std::rename
        // replaces an existing target, which QFile::rename refuses to do.
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
            throw FileError(QStringLiteral("Could not move yt-dlp to %1: %2").arg(target, systemError()));
        m_installed = true;
    }

private:
    QFile m_file;
    bool m_installed = false;
};

// Downloads of an executable that a killed run left behind: hidden files
// named like PendingExecutable's. Links are removed as links.
void removeLeftoverDownloads(const QString& folder)
{
    const QDir directory(folder);
    // The leading dot and trailing dash keep the installed executable, which has the bare asset
    // name, out of the match.
    const QString prefix = QStringLiteral(".%1-").arg(QLatin1String(ytDlpAssetName));
    const QStringList names = directory.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        QFile::remove(directory.filePath(name));
}

// The watch-page address is the last argument; one that a command-line
// parser could take for an option is never passed on.
void requireAddress(const QString& url)
{
    if (url.startsWith(u'-'))
        throw DownloadServiceError::processFailed(QStringLiteral("%1 is not a web address").arg(url));
}

// The audio file yt-dlp printed last ("after_move:filepath"): the last line
// that begins with "/" and names an existing entry. It counts only when it is
// a regular file (not a link) inside `folder`.
std::optional<QString> printedAudioFile(const QStringList& lines, const QString& folder)
{
    // Searches from the end, and the first line that names an existing entry decides. If that
    // entry is refused, the result is none; earlier lines are not tried.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->startsWith(u'/'))
            continue;
        const QFileInfo entry(*line);
        // exists() follows links and is false for a dangling one. The second test keeps such a
        // link from being passed over as missing, so it is refused below.
        if (!entry.exists() && !entry.isSymLink())
            continue;
        // The folder is resolved first because the entry's canonical path is compared with it; a
        // folder reached through a link would otherwise not match its own files.
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (entry.isSymLink() || !entry.isFile() || root.isEmpty()
            || !SafeRemoval::isInside(root, entry.canonicalFilePath()))
            return std::nullopt;
        return *line;
    }
    return std::nullopt;
}

// The best caption file in `folder` as a result, or none.
std::optional<CaptionResult> captionsIn(const QString& folder, const QString& standardOutput)
{
    const QDir directory(folder);
    QStringList names;
    // Listed by name before ranking, and ranking keeps the order of equals, so "captions.de.json3"
    // is chosen over "captions.fr.json3" whatever order the disk gives.
    for (const QString& name : directory.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QFileInfo(name).suffix() == QLatin1String("json3"))
            names.append(name);
    }
    names = CaptionFile::ranked(names);
    if (names.isEmpty())
        return std::nullopt;
    // Only the best-ranked file is read. If it cannot be opened or yields no segments, the result
    // is none and the next file is not tried.
    QFile file(directory.filePath(names.first()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<TranscriptSegment> segments = CaptionFile::segmentsFromJSON3(file.readAll());
    if (segments.isEmpty())
        return std::nullopt;
    const YtDlpOutput::Metadata metadata = YtDlpOutput::parseMetadata(YtDlpOutput::nonEmptyLines(standardOutput));
    return CaptionResult{segments, CaptionFile::languageCode(names.first()), metadata.title,
                         metadata.durationSeconds, metadata.thumbnailURL};
}

// Removes a caption fetch's folder however the fetch ends.
struct RemovedAtEnd {
    QString root;
    QString path;
    ~RemovedAtEnd() { SafeRemoval::removeInside(root, path); }
};

} // namespace

DownloadService::Configuration DownloadService::Configuration::defaults()
{
    return {QUrl(QString::fromUtf8(BuildSettings::toolReleasesBaseUrl)), LibraryLocation::binDirectory().toLocalFile(),
            QDir::tempPath()};
}

DownloadService::DownloadService(AppSettings& settings, Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_configuration(std::move(configuration))
    , m_network(new QNetworkAccessManager(this))
    , m_installedChannel(settings.ytDlpInstalledChannel())
{
    // No fetch of this object can be running yet, so the clean-up cannot take one of its own
    // downloads.
    removeLeftoverDownloads(m_configuration.binDirectory);
}

DownloadService::~DownloadService() = default;

QString DownloadService::binaryPath() const
{
    // The installed file has the same name as the release asset, which verifyChecksum also uses to
    // find its checksum.
    return QDir(m_configuration.binDirectory).filePath(QString::fromLatin1(ytDlpAssetName));
}

bool DownloadService::isInstalled() const
{
    // Asks for execute permission and not just existence, so a file that is present but not
    // executable counts as not installed and is fetched again.
    return ::access(QFile::encodeName(binaryPath()).constData(), X_OK) == 0;
}

std::optional<QString> DownloadService::versionDescription() const
{
    // No value means that the version was not read or the executable did not start; an empty one
    // means that it printed nothing.
    if (!m_version || m_version->isEmpty())
        return std::nullopt;
    return *m_version + QStringLiteral(" (") + displayName(m_installedChannel) + u')';
}

// Audio download and captions.

QCoro::Task<DownloadResult> DownloadService::download(QString url, QString folder, StepProgressHandler onProgress,
                                                      std::stop_token token)
{
    requireAddress(url);
    co_await ensureBinary(onProgress, token);
    // A first failure other than cancellation leads to one update and one more attempt. An error
    // from the second attempt goes to the caller unchanged.
    try {
        DownloadResult result = co_await runAudioDownload(url, folder, onProgress, token);
        co_return result;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        throwIfCancelled(token); // otherwise: update once and try again
    }
    // The update stands after the try block because C++ does not allow co_await inside a catch
    // handler.
    report(onProgress, updatingBinary());
    const YtDlpChannel preferred = m_settings.ytDlpChannel();
    // The outcome is ignored on purpose of the flow: the second attempt runs even when yt-dlp
    // reports that the update failed.
    co_await update(preferred, token);
    // A stop requested during the update ends the call here instead of starting another download.
    throwIfCancelled(token);
    DownloadResult result = co_await runAudioDownload(url, folder, onProgress, token);
    co_return result;
}

QCoro::Task<DownloadResult> DownloadService::runAudioDownload(QString url, QString folder,
                                                              StepProgressHandler onProgress, std::stop_token token)
{
    // Reported at the start of each attempt, so the retry sets the progress back to 0.
    report(onProgress, ProcessingProgress::done(step, 0));
    makeFolder(folder);
    const QStringList arguments = YtDlpCommand::downloadAudio(folder, url);
    const ChildProcess::LineHandler onLine = progressReporter(onProgress);
    const ChildProcess::Result result = co_await run(arguments, onLine, token);
    // Checked before the exit status, so a child that ended because of the stop is reported as
    // cancelled and not as a failed process.
    throwIfCancelled(token);
    if (result.status != 0)
        throw DownloadServiceError::processFailed(YtDlpOutput::failureDetail(result.standardError, result.status));

    // The same printed lines supply both the file path and the metadata.
    const QStringList lines = YtDlpOutput::nonEmptyLines(result.standardOutput);
    const std::optional<QString> audioFile = printedAudioFile(lines, folder);
    if (!audioFile)
        throw DownloadServiceError::noOutputFile();
    const YtDlpOutput::Metadata metadata = YtDlpOutput::parseMetadata(lines);
    co_return DownloadResult{QUrl::fromLocalFile(*audioFile), metadata.title, metadata.durationSeconds,
                             metadata.thumbnailURL, metadata.id};
}

// Each progress line becomes one short task of the main thread, so the
// events arrive in line order and never inside the reader.
ChildProcess::LineHandler DownloadService::progressReporter(StepProgressHandler onProgress)
{
    return [this, onProgress](const QString& line) {
        const std::optional<double> fraction = YtDlpOutput::progressFraction(line);
        // Lines that carry no progress value are ignored here; they still take no turn of the main
        // thread.
        if (!fraction || !onProgress)
            return;
        // The handler and the value are copied into the posted task, since the line and the local
        // optional are gone by the time it runs.
        postToMainThread(this, [onProgress, value = *fraction] { onProgress(ProcessingProgress::done(step, value)); });
    };
}

QCoro::Task<std::optional<CaptionResult>> DownloadService::fetchCaptions(QString url, StepProgressHandler onProgress,
                                                                         std::stop_token token)
{
    requireAddress(url);
    // Silent applies to a channel switch only; fetching a missing executable is still reported to
    // the handler.
    co_await ensureBinary(onProgress, SwitchReport::silent, token);
    // Each fetch gets a folder of its own, so captionsIn cannot pick up files from another fetch
    // that runs at the same time.
    const QString folder = QDir(m_configuration.temporaryDirectory)
                               .filePath(QStringLiteral("skimwell-captions-")
                                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    makeFolder(folder);
    // Lives in the coroutine's frame until the end, so the folder is still there when captionsIn
    // reads it below and is removed after that, or when an exception leaves the function.
    const RemovedAtEnd removeFolder{m_configuration.temporaryDirectory, folder};

    const QStringList arguments = YtDlpCommand::fetchCaptions(folder, url);
    const ChildProcess::LineHandler noLines;
    const ChildProcess::Result result = co_await run(arguments, noLines, token);
    throwIfCancelled(token);
    // A failed run counts as having no captions, not as an error. Cancellation, a refused address
    // and a failure to get the executable still throw.
    if (result.status != 0)
        co_return std::nullopt;
    co_return captionsIn(folder, result.standardOutput);
}

// The executable.

QCoro::Task<> DownloadService::ensureBinary(StepProgressHandler onProgress, std::stop_token token)
{
    co_await ensureBinary(std::move(onProgress), SwitchReport::announced, std::move(token));
}

// Three cases: a missing executable is fetched from the preferred channel, one on that channel is
// used as it is, and one on another channel is asked to update itself.
QCoro::Task<> DownloadService::ensureBinary(StepProgressHandler onProgress, SwitchReport switchReport,
                                            std::stop_token token)
{
    const YtDlpChannel preferred = m_settings.ytDlpChannel();
    if (!isInstalled()) {
        report(onProgress, fetchingBinary());
        co_await fetchBinary(preferred, token);
        // The fetch has already recorded version and channel, so neither needs another look.
        co_return;
    }
    // The version is read once and then kept, so later calls do not start a child process just for
    // this.
    if (!m_version)
        co_await refreshVersion();
    if (preferred == m_installedChannel)
        co_return;
    if (switchReport == SwitchReport::announced)
        report(onProgress, updatingBinary());
    co_await update(preferred, token); // a failed switch does not stop the caller
}

// The order matters: download and hash, check the digest, install, then record version and
// channel. An exception before the install leaves the previous executable in place.
QCoro::Task<> DownloadService::fetchBinary(YtDlpChannel channel, std::stop_token token)
{
    const QString folder = m_configuration.binDirectory;
    makeFolder(folder);
    // Must come before the new download is created, because its name matches the same pattern and
    // it would be deleted too.
    removeLeftoverDownloads(folder);
    PendingExecutable candidate(folder);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QUrl url = downloadURL(channel, m_configuration.releasesBaseUrl);
    // Not an HTTP status, so it cannot pass the check for 200 by accident.
    int status = -1;
    try {
        // The hash is handed to the transfer together with the file, so the digest below is taken
        // without reading the file back.
        status = co_await YtDlpRelease::transfer(*m_network, url, candidate.file(), &hash, token);
    } catch (const DownloadTransferError& error) {
        // Still a transfer failure, but one that says which download it was.
        throw DownloadTransferError(
            error.code(),
            DownloadServiceError::messageFor(DownloadServiceError::Case::binaryDownloadFailed, error.message()));
    }
    // A reply such as 404 comes back as a status and not as an exception, so it has to be refused
    // here before its body is treated as an executable.
    if (status != 200)
        throw DownloadServiceError::binaryDownloadFailed(QStringLiteral("HTTP %1").arg(status));
    const QByteArray digest = hash.result().toHex();
    // Throws unless the digests match, which keeps install() from being reached with an unverified
    // file.
    co_await verifyChecksum(channel, digest, token);
    candidate.install(binaryPath());
    // Nothing to clear on Linux: downloaded files carry no quarantine mark.

    const QStringList arguments = YtDlpCommand::version();
    // The token is not passed on, as the executable is already in place. Unlike in refreshVersion,
    // a start error is not caught: the fetch then fails and the recorded version and channel stay
    // as they were.
    const ChildProcess::Result result = co_await run(arguments);
    setVersion(result.standardOutput.trimmed());
    setInstalledChannel(channel);
}

// Compares `digest` with the checksum the same release publishes for the
// executable; any doubt fails the fetch before anything is installed.
QCoro::Task<> DownloadService::verifyChecksum(YtDlpChannel channel, QByteArray digest, std::stop_token token)
{
    // The checksum list is kept in memory and never written to disk.
    QBuffer sums;
    sums.open(QIODevice::WriteOnly);
    const QUrl url = checksumsURL(channel, m_configuration.releasesBaseUrl);
    int status = -1;
    try {
        status = co_await YtDlpRelease::transfer(*m_network, url, sums, nullptr, token);
    } catch (const DownloadTransferError& error) {
        // Here a transfer failure becomes a service error, whereas fetchBinary rethrows its own as
        // a transfer error with the code kept. Other exceptions pass through both.
        throw DownloadServiceError::binaryDownloadFailed(
            QStringLiteral("the published checksums could not be read. %1").arg(error.message()));
    }
    if (status != 200)
        throw DownloadServiceError::binaryDownloadFailed(
            QStringLiteral("the published checksums could not be read (HTTP %1)").arg(status));
    const QString asset = QString::fromLatin1(ytDlpAssetName);
    const std::optional<QByteArray> published = YtDlpRelease::publishedChecksum(sums.data(), asset);
    if (!published)
        throw DownloadServiceError::binaryDownloadFailed(
            QStringLiteral("the release publishes no checksum for %1").arg(asset));
    // Compared byte for byte. The digest comes from toHex(), which writes lower-case letters, so
    // the published value has to be in the same form.
    if (*published != digest)
        throw DownloadServiceError::binaryDownloadFailed(QStringLiteral("the checksum does not match the release's"));
}

// Reads the version from the executable itself. If it cannot be started the version becomes none;
// other exceptions, such as the cancellation from run(), leave the stored version alone.
QCoro::Task<> DownloadService::refreshVersion()
{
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

// Lets yt-dlp update itself and describes how that went. Failing to start is returned as an
// outcome marked as failed, not thrown, so callers that ignore the result carry on.
QCoro::Task<YtDlpUpdateOutcome> DownloadService::update(YtDlpChannel channel, std::stop_token token)
{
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

    // Read again whatever the exit status was, so the stored version comes from the executable
    // that is there now.
    co_await refreshVersion();
    if (m_version) {
        const QString printed = result->standardOutput + u'\n' + result->standardError;
        // The channel is taken from what yt-dlp printed, not from the one requested. If none is
        // recognised, the recorded channel stays unchanged.
        if (const std::optional<YtDlpChannel> detected = YtDlpOutput::mentionedChannel(printed, *m_version))
            setInstalledChannel(*detected);
    }
    co_return YtDlpOutput::updateOutcome(result->status, result->standardOutput, result->standardError);
}

void DownloadService::setInstalledChannel(YtDlpChannel channel)
{
    // Stored even when the member already has this value; only the signal depends on a change.
    m_settings.setYtDlpInstalledChannel(channel);
    if (channel == m_installedChannel)
        return;
    m_installedChannel = channel;
    emit installedChannelChanged();
}

// The settings window's actions.

QCoro::Task<> DownloadService::checkForUpdates()
{
    // True lets a missing executable be downloaded, because the user asked for it.
    co_await refreshBinary(true);
}

QCoro::Task<> DownloadService::updateIfInstalled()
{
    // False leaves a missing executable alone, so this call updates but does not install.
    co_await refreshBinary(false);
}

QCoro::Task<> DownloadService::loadVersionIfNeeded()
{
    // Starts no child process when the version is known or there is nothing to run.
    if (m_version || !isInstalled())
        co_return;
    co_await refreshVersion();
}

QCoro::Task<> DownloadService::refreshBinary(bool userInitiated)
{
    if (m_isUpdating)
        co_return; // a second click while an update runs
    // Set before the first co_await, so a second call that comes in during the wait sees the flag
    // and returns.
    setUpdating(true);
    // Clears the previous outcome, so that an old message is not shown while the new update runs.
    setLastUpdate(std::nullopt);
    const YtDlpChannel preferred = m_settings.ytDlpChannel();
    if (isInstalled()) {
        const YtDlpUpdateOutcome outcome = co_await update(preferred);
        setLastUpdate(outcome);
    } else if (userInitiated) {
        const YtDlpUpdateOutcome outcome = co_await fetchForSettings(preferred);
        setLastUpdate(outcome);
    }
    setUpdating(false);
}

// Turns a failed fetch into an outcome the settings window can show. Cancellation is rethrown, as
// it is not a failure to display.
QCoro::Task<YtDlpUpdateOutcome> DownloadService::fetchForSettings(YtDlpChannel channel)
{
    std::optional<QString> failure;
    try {
        co_await fetchBinary(channel);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        // The text is copied because the exception object does not outlive the handler.
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        co_return YtDlpUpdateOutcome{*failure, true};
    // fetchBinary has just set the version, so the message names the new executable.
    co_return YtDlpUpdateOutcome{QStringLiteral("Downloaded yt-dlp ") + m_version.value_or(QString()) + QStringLiteral(" (")
                                     + displayName(channel) + QStringLiteral(")."),
                                 false};
}

// Running yt-dlp.

QCoro::Task<ChildProcess::Result> DownloadService::run(QStringList arguments, ChildProcess::LineHandler onLine,
                                                       std::stop_token token)
{
    const QString binary = binaryPath();
    // The child may outlive the service (a version read still running when
    // the service goes): then no caller may touch the service again.
    const QPointer<DownloadService> alive(this);
    ChildProcess::Result result = co_await execute(binary, arguments, onLine, token);
    // Callers either rethrow this exception or do not catch it, so they unwind without using the
    // service's members.
    if (!alive)
        throw CancellationError();
    co_return result;
}

// Uses no member of the service, so it can finish and log even if the service is destroyed while
// the child runs.
QCoro::Task<ChildProcess::Result> DownloadService::execute(QString binary, QStringList arguments,
                                                           ChildProcess::LineHandler onLine, std::stop_token token)
{
    // The quoted form is for the log only; the child receives the arguments as a list.
    const QString commandLine = ChildProcess::shellQuoted(binary, arguments);
    qCDebug(lcDownloadService, "yt-dlp launch: %s", qUtf8Printable(commandLine));
    ChildProcess::Result result = co_await ChildProcess::run(binary, arguments, onLine, token);
    // A non-zero exit is logged but still returned, since its meaning differs: download throws,
    // fetchCaptions gives none and update reports an outcome.
    if (result.status == 0)
        qCDebug(lcDownloadService, "yt-dlp exit 0: %s", qUtf8Printable(commandLine));
    else
        qCCritical(lcDownloadService, "yt-dlp exit %d: %s\nstderr: %s", result.status, qUtf8Printable(commandLine),
                   qUtf8Printable(result.standardError));
    co_return result;
}

// Observed state.

void DownloadService::setVersion(const std::optional<QString>& version)
{
    // An equal value is dropped, so observers hear of real changes only.
    if (version == m_version)
        return;
    m_version = version;
    emit versionChanged();
}

void DownloadService::setUpdating(bool updating)
{
    if (updating == m_isUpdating)
        return;
    // Assigned before the signal, so a slot that reads the property back sees the new value.
    m_isUpdating = updating;
    emit isUpdatingChanged();
}

void DownloadService::setLastUpdate(const std::optional<YtDlpUpdateOutcome>& outcome)
{
    // Clearing an outcome that is already none gives no signal, which is the case for the first
    // refresh.
    if (outcome == m_lastUpdate)
        return;
    m_lastUpdate = outcome;
    emit lastUpdateChanged();
}
