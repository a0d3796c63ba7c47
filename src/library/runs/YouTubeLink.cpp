/*
 * Turns pasted text into a video id and a watch-page URL built from scratch. parse() makes a QUrl
 * of the text, candidateID() picks the raw id out of it by host and path, and isValidID() decides
 * whether that id is acceptable. No state is kept between calls.
 */
#include "library/runs/YouTubeLink.h"

#include "BuildSettings.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

namespace {

const QStringList pathForms{"shorts", "live", "embed", "v"};

QString siteHost()
{
    return QString::fromUtf8(BuildSettings::videoSiteHost).toLower();
}

bool isSiteHost(const QString& host)
{
    const QString site = siteHost();
    return host == site || host == "www." + site || host == "m." + site || host == "music." + site;
}

/// The path's non-empty segments, each percent-decoded after splitting, so an
/// encoded "/" stays inside its segment.
QStringList pathSegments(const QUrl& url)
{
    // Splitting the encoded path first means "/shorts/a%2Fb" gives "shorts" and "a/b"; isValidID()
    // then rejects the id for its "/".
    QStringList segments;
    const QString path = url.path(QUrl::FullyEncoded);
    for (const QString& segment : path.split(u'/', Qt::SkipEmptyParts))
        segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    return segments;
}

/// 1 to 16 user-perceived characters, each a letter or number of any script,
/// "-" or "_".
bool isValidID(const QString& id)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, id);
    int count = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView cluster = QStringView(id).mid(start, end - start);
        start = end;
        if (++count > 16)
            return false;
        if (cluster == u"-" || cluster == u"_")
            continue;
        // The first code point decides for the whole cluster, so a letter followed by combining
        // marks passes and counts as one character.
        const char32_t first = cluster.toUcs4().value(0);
        if (!QChar::isLetter(first) && !QChar::isNumber(first))
            return false;
    }
    return count >= 1;
}

// The result is unchecked and may be empty, as for "/watch?v="; parse() must pass it through
// isValidID().
std::optional<QString> candidateID(const QUrl& url)
{
    const QString host = url.host().toLower();
    if (host == QString::fromUtf8(BuildSettings::videoShortLinkHost).toLower()) {
        const QStringList segments = pathSegments(url);
        if (segments.isEmpty())
            return std::nullopt;
        return segments.first();
    }
    if (!isSiteHost(host))
        return std::nullopt;
    if (url.path(QUrl::FullyDecoded).startsWith(QLatin1String("/watch"))) {
        // The watch page names its video only in "v"; the path forms are not tried.
        const QUrlQuery query(url);
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (name == u"v")
                return value;
        }
        return std::nullopt;
    }
    const QStringList segments = pathSegments(url);
    // The form is compared with case, so "/Shorts/abc" gives none; segments after the id are
    // ignored.
    if (segments.size() >= 2 && pathForms.contains(segments.first()))
        return segments.at(1);
    return std::nullopt;
}

} // namespace

namespace YouTubeLink {

std::optional<Parsed> parse(const QString& text)
{
    const QUrl url(text.trimmed());
    // Text without a scheme parses as a relative path with an empty host, and so is turned away
    // here.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const std::optional<QString> id = candidateID(url);
    if (!id || !isValidID(*id))
        return std::nullopt;

    QUrl watchURL;
    watchURL.setScheme(QStringLiteral("https"));
    watchURL.setHost("www." + siteHost());
    watchURL.setPath(QStringLiteral("/watch"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), *id);
    watchURL.setQuery(query);
    if (!watchURL.isValid())
        return std::nullopt;
    return Parsed{watchURL, *id};
}

} // namespace YouTubeLink
