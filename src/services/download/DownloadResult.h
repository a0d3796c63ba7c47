#pragma once

#include <QString>
#include <QUrl>

#include <optional>

/// A finished audio download: the file yt-dlp wrote and what it printed
/// about the video.
struct DownloadResult {
    /// The downloaded audio file, a regular file inside the destination folder.
    QUrl audioURL;
    std::optional<QString> title;
    std::optional<double> durationSeconds;
    /// Only an address beginning with "http".
    std::optional<QUrl> thumbnailURL;
    std::optional<QString> videoID;

    bool operator==(const DownloadResult&) const = default;
};
