#pragma once

#include <QString>
#include <QUrl>

/// One release listed in an update feed.
struct AppcastItem {
    QString title;
    /// The version that is compared ("sparkle:version").
    QString version;
    /// The version shown to people ("sparkle:shortVersionString"), else `version`.
    QString displayVersion;
    /// The release notes carried in the feed itself ("description"), as HTML.
    QString inlineNotes;
    /// Where the release notes are published ("sparkle:releaseNotesLink"); empty when none.
    QUrl releaseNotesURL;
    /// The page to download the release from: the item's "link", else its enclosure's address.
    QUrl downloadURL;

    friend bool operator==(const AppcastItem&, const AppcastItem&) = default;
};
