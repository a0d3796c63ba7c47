/*
 * Turns three kinds of yt-dlp failure into exceptions, with one factory for each and a shared
 * function that builds the user-visible text.
 */
#include "services/download/DownloadServiceError.h"

// messageFor is static, so it can build the base class's text before the members exist. The kind
// and detail are kept separately, so callers need not parse the message.
DownloadServiceError::DownloadServiceError(Case kind, const QString& detail)
    : std::runtime_error(messageFor(kind, detail).toStdString())
    , m_kind(kind)
    , m_detail(detail)
{
}

DownloadServiceError DownloadServiceError::binaryDownloadFailed(const QString& detail)
{
    return {Case::binaryDownloadFailed, detail};
}

DownloadServiceError DownloadServiceError::processFailed(const QString& detail)
{
    return {Case::processFailed, detail};
}

DownloadServiceError DownloadServiceError::noOutputFile()
{
    return {Case::noOutputFile, {}};
}

QString DownloadServiceError::messageFor(Case kind, const QString& detail)
{
    switch (kind) {
    case Case::binaryDownloadFailed:
        return QStringLiteral("Could not download yt-dlp: ") + detail;
    case Case::processFailed:
        return QStringLiteral("yt-dlp failed: ") + detail;
    case Case::noOutputFile:
        return QStringLiteral("yt-dlp finished but produced no audio file.");
    }
    return {};
}
