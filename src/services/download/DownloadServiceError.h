#pragma once

#include <QString>

#include <stdexcept>

/// A failure of the downloader; what() is the message shown on a failed item.
/// Cancellation is never one of these (see CancellationError).
class DownloadServiceError : public std::runtime_error
{
public:
    enum class Case {
        /// "Could not download yt-dlp: " + detail
        binaryDownloadFailed,
        /// "yt-dlp failed: " + detail
        processFailed,
        /// "yt-dlp finished but produced no audio file."
        noOutputFile,
    };

    static DownloadServiceError binaryDownloadFailed(const QString& detail);
    static DownloadServiceError processFailed(const QString& detail);
    static DownloadServiceError noOutputFile();

    Case kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString message() const { return QString::fromStdString(what()); }

    static QString messageFor(Case kind, const QString& detail);

private:
    DownloadServiceError(Case kind, const QString& detail);

    Case m_kind;
    QString m_detail;
};
