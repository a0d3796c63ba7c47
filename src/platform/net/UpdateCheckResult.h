#pragma once

#include "platform/net/AppcastItem.h"

#include <QString>

/// How a check for updates ended.
struct UpdateCheckResult {
    enum class Outcome { upToDate, updateAvailable, failed };

    Outcome outcome = Outcome::upToDate;
    /// The newer release (updateAvailable only).
    AppcastItem item;
    /// Its release notes as flat HTML (see ReleaseNotesText): the feed's own,
    /// else those read from the release-notes link; empty when there are none
    /// or they could not be read.
    QString releaseNotes;
    /// What went wrong, for the error window (failed only).
    QString errorMessage;
};
