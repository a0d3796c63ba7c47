#pragma once

#include <functional>

/// Progress of a downloader operation, passed to the caller's callback on the
/// main thread.
struct DownloadEvent {
    enum class Kind {
        /// The audio download's fraction done, 0...1 (as yt-dlp prints it).
        progress,
        /// The yt-dlp executable is missing and is being fetched.
        fetchingBinary,
        /// The yt-dlp executable is being switched or updated.
        updating,
    };

    Kind kind = Kind::progress;
    double fraction = 0; ///< for `progress` only

    static DownloadEvent progress(double fraction) { return {Kind::progress, fraction}; }
    static DownloadEvent fetchingBinary() { return {Kind::fetchingBinary, 0}; }
    static DownloadEvent updating() { return {Kind::updating, 0}; }

    bool operator==(const DownloadEvent&) const = default;
};

using DownloadEventHandler = std::function<void(const DownloadEvent& event)>;
