#pragma once

#include <QString>
#include <QUrl>

#include <optional>

/// Recognises a YouTube link in pasted, typed or dropped text and reduces it to
/// the video's id and one canonical watch-page URL. Pure; any thread.
///
/// Accepted: on the site's main host and its www, m and music sub-domains, a
/// path starting with "/watch" whose first query item "v" holds the id, or the
/// path forms "/shorts/<id>", "/live/<id>", "/embed/<id>" and "/v/<id>"; on the
/// short-link host, the first path segment. The id has 1 to 16 characters, each
/// a letter or number of any script, "-" or "_". Hosts are build settings.
namespace YouTubeLink {

struct Parsed {
    QUrl watchURL; ///< "https://www.<site>/watch?v=<id>", nothing else of the link
    QString videoID;
};

/// The link's id and canonical watch URL, or none when `text` (trimmed of white
/// space and line breaks) is not a recognised link.
std::optional<Parsed> parse(const QString& text);

} // namespace YouTubeLink
