/*
 * Runs yt-dlp to fetch a video's audio or its English captions and turns the printed lines and
 * written files into results. Both operations check the address, have the installer provide the
 * executable, run it through the installer and look at the token before they judge the exit
 * status. An audio download that fails is repeated once after an update, while a failed caption
 * run simply yields no captions. Audio stays in the caller's folder; captions pass through a
 * temporary folder that is removed at the end.
 */
#include "services/download/YtDlpDownloader.h"

#include "platform/files/SafeRemoval.h"
#include "platform/tasks/CancellationError.h"
#include "platform/tasks/MainThread.h"
#include "services/download/CaptionFile.h"
#include "services/download/DownloadFolder.h"
#include "services/download/DownloadServiceError.h"
#include "services/download/YtDlpCommand.h"
#include "services/download/YtDlpInstaller.h"
#include "services/download/YtDlpOutput.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <exception>

namespace {

WorkProgress downloaded(double fraction)
{
    return WorkProgress::at(fraction);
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
    // Searching from the end finds the path before the title and other values printed earlier. The
    // first existing entry decides: if the last such line names a file outside the folder, the
    // result is none, even when an earlier line names a good one.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->startsWith(u'/'))
            continue;
        const QFileInfo entry(*line);
        // exists() follows links and is false for a broken one, so the second test keeps a broken
        // link from being skipped; it is rejected below instead.
        if (!entry.exists() && !entry.isSymLink())
            continue;
        // Both sides are compared in canonical form, so a link or ".." in either path cannot
        // change the answer. The canonical path of a missing folder is empty, which counts as a
        // failure.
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
    for (const QString& name : directory.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        // suffix() is the part after the last dot: "captions.en.json3" passes,
        // "captions.en.json3.part" does not.
        if (QFileInfo(name).suffix() == QLatin1String("json3"))
            names.append(name);
    }
    names = CaptionFile::ranked(names);
    if (names.isEmpty())
        return std::nullopt;
    // The first ranked name is the one tried. If it cannot be opened or holds no segments, the
    // result is none and the other files are not read.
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

YtDlpDownloader::YtDlpDownloader(YtDlpInstaller& installer, QString temporaryDirectory, QObject* parent)
    : QObject(parent)
    , m_installer(installer)
    , m_temporaryDirectory(std::move(temporaryDirectory))
{
}

YtDlpDownloader::~YtDlpDownloader() = default;

QCoro::Task<DownloadResult> YtDlpDownloader::download(QString url, QString folder, ProgressHandler onProgress,
                                                      std::stop_token token)
{
    requireAddress(url);
    co_await m_installer.ensureBinary(onProgress, YtDlpInstaller::SwitchReport::announced, token);
    try {
        // The first attempt's errors end in the handlers below, apart from cancellation, which
        // must not lead to an update and a second run.
        DownloadResult result = co_await runAudioDownload(url, folder, onProgress, token);
        co_return result;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        throwIfCancelled(token); // otherwise: update once and try again
    }
    // This stands after the handler because C++ forbids co_await inside a catch block. The
    // update's own outcome is not looked at; the second attempt shows whether it helped, and its
    // errors reach the caller.
    co_await m_installer.updateAfterFailure(onProgress, token);
    DownloadResult result = co_await runAudioDownload(url, folder, onProgress, token);
    co_return result;
}

QCoro::Task<DownloadResult> YtDlpDownloader::runAudioDownload(QString url, QString folder,
                                                              ProgressHandler onProgress, std::stop_token token)
{
    // Sets the progress to zero at the start of both attempts, replacing the installer's busy
    // message.
    report(onProgress, downloaded(0));
    DownloadFolder::make(folder);
    const QStringList arguments = YtDlpCommand::downloadAudio(folder, url);
    const ChildProcess::LineHandler onLine = progressReporter(onProgress);
    const ChildProcess::Result result = co_await m_installer.run(arguments, onLine, token);
    // Must come before the status test: a yt-dlp terminated by cancellation can end with a nonzero
    // status, which would otherwise be reported as a failure of yt-dlp.
    throwIfCancelled(token);
    if (result.status != 0)
        throw DownloadServiceError::processFailed(YtDlpOutput::failureDetail(result.standardError, result.status));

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
ChildProcess::LineHandler YtDlpDownloader::progressReporter(ProgressHandler onProgress)
{
    return [this, onProgress](const QString& line) {
        const std::optional<double> fraction = YtDlpOutput::progressFraction(line);
        if (!fraction || !onProgress)
            return;
        // The posted task holds its own copies of the handler and the value, so it does not depend
        // on the line or on the reader's variables.
        postToMainThread(this, [onProgress, value = *fraction] { onProgress(downloaded(value)); });
    };
}

QCoro::Task<std::optional<CaptionResult>> YtDlpDownloader::fetchCaptions(QString url, ProgressHandler onProgress,
                                                                         std::stop_token token)
{
    requireAddress(url);
    co_await m_installer.ensureBinary(onProgress, YtDlpInstaller::SwitchReport::silent, token);
    // The caption file name is fixed, so two fetches sharing a folder would overwrite each other's
    // files. A fresh UUID gives each fetch its own folder.
    const QString folder = QDir(m_temporaryDirectory)
                               .filePath(QStringLiteral("skimwell-captions-")
                                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    DownloadFolder::make(folder);
    // Lives until the coroutine ends, so the folder is still there when captionsIn reads it, and
    // it is also removed when the run throws.
    const RemovedAtEnd removeFolder{m_temporaryDirectory, folder};

    const QStringList arguments = YtDlpCommand::fetchCaptions(folder, url);
    const ChildProcess::LineHandler noLines;
    const ChildProcess::Result result = co_await m_installer.run(arguments, noLines, token);
    throwIfCancelled(token);
    // Captions are optional, so a nonzero exit means none here, without the update and second
    // attempt that download makes.
    if (result.status != 0)
        co_return std::nullopt;
    co_return captionsIn(folder, result.standardOutput);
}
