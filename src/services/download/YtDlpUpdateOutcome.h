#pragma once

#include <QString>

/// The line the settings window shows under its update button after a
/// refresh of the yt-dlp executable.
struct YtDlpUpdateOutcome {
    QString message;
    bool isError = false;

    bool operator==(const YtDlpUpdateOutcome&) const = default;
};
