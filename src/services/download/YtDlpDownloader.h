#pragma once

// Audio and captions of YouTube videos, through the yt-dlp that `installer`
// keeps.
//
// Usage (main thread, inside coroutines):
//   YtDlpDownloader downloads(installer);   // one per application, made in main()
//   DownloadResult audio = co_await downloads.download(watchUrl, mediaFolder, onProgress, token);
//   std::optional<CaptionResult> captions = co_await downloads.fetchCaptions(watchUrl, onProgress, token);
//
// Errors: DownloadServiceError for yt-dlp's failures, FileError for folders
// and files, and what the installer throws. Cancelling `token` terminates a
// running yt-dlp; the operation then ends with CancellationError, never with
// a service error.

#include "platform/tasks/ChildProcess.h"
#include "platform/tasks/WorkProgress.h"
#include "services/download/CaptionResult.h"
#include "services/download/DownloadResult.h"

#include <QCoroTask>
#include <QDir>
#include <QObject>
#include <QString>

#include <optional>
#include <stop_token>

class YtDlpInstaller;

class YtDlpDownloader : public QObject
{
    Q_OBJECT

public:
    /// `temporaryDirectory`: where each caption fetch makes its folder.
    explicit YtDlpDownloader(YtDlpInstaller& installer, QString temporaryDirectory = QDir::tempPath(),
                             QObject* parent = nullptr);
    ~YtDlpDownloader() override;

    YtDlpInstaller& installer() const { return m_installer; }

    /// Downloads the best audio-only stream of `url` (a watch-page address)
    /// into `folder` and returns the file with what yt-dlp printed about the
    /// video. `onProgress` receives the download's fraction and the
    /// executable's fetch and update ("Getting yt-dlp…", "Updating yt-dlp…")
    /// on the main thread. After a failure yt-dlp is updated once and the
    /// download tried again; the second attempt's outcome is final.
    QCoro::Task<DownloadResult> download(QString url, QString folder, ProgressHandler onProgress,
                                         std::stop_token token = {});

    /// The English captions of `url` as transcript segments, or none when the
    /// video has no usable captions. No media is downloaded. Of the
    /// executable only a fetch is reported; a channel switch runs unannounced.
    QCoro::Task<std::optional<CaptionResult>> fetchCaptions(QString url, ProgressHandler onProgress,
                                                            std::stop_token token = {});

private:
    QCoro::Task<DownloadResult> runAudioDownload(QString url, QString folder, ProgressHandler onProgress,
                                                 std::stop_token token);
    ChildProcess::LineHandler progressReporter(ProgressHandler onProgress);

    YtDlpInstaller& m_installer;
    QString m_temporaryDirectory;
};
