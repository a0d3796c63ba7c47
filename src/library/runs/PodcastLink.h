#pragma once

#include <QString>
#include <QUrl>

#include <optional>

/// Recognises a pasted Apple Podcasts episode link and takes it apart. Pure
/// functions on text and URLs; any thread.
///
/// Only the catalogue's web host (BuildSettings::podcastHost, compared without
/// case) is accepted; its sub-domains and other hosts are not. An episode link
/// ends its path in "id<show>" and carries the episode in the query item "i";
/// a link to a whole show has no usable "i".
namespace PodcastLink {

struct Parsed {
    QUrl pageURL;      ///< the link as pasted, after trimming; not rebuilt
    QString showID;    ///< number characters, without "id"
    QString episodeID; ///< number characters
};

/// The trimmed text as a URL on the catalogue's web host, or none. Any scheme.
std::optional<QUrl> pageURL(const QString& text);

/// The show id of the URL's last path component "id<numbers>", or none.
std::optional<QString> showID(const QUrl& url);

/// The lower-cased two-letter country of the first path segment ("us" in
/// "/us/podcast/…"), or none.
std::optional<QString> storefront(const QUrl& url);

/// The episode link's page URL, show id and episode id, or none.
std::optional<Parsed> parse(const QString& text);

/// True for a catalogue link that names a show but no usable episode. Never
/// true for a text that parse() accepts.
bool isShowLink(const QString& text);

} // namespace PodcastLink
