/*
 * Recognises podcast links and takes them apart, keeping no state. `parse()` narrows step by step:
 * `pageURL()` checks the host, `showID()` reads the last path component, and the query must then
 * name an episode. The first step that fails ends it with no result.
 */
#include "library/runs/PodcastLink.h"

#include "BuildSettings.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <functional>

namespace {

/// The path's non-empty components, each percent-decoded.
QStringList pathComponents(const QUrl& url)
{
    QStringList components;
    // Split while still encoded, so an escaped slash stays inside its component: "/us/a%2Fb/id12"
    // gives "us", "a/b" and "id12".
    const QString path = url.path(QUrl::FullyEncoded);
    for (const QString& component : path.split(u'/', Qt::SkipEmptyParts))
        components.append(QUrl::fromPercentEncoding(component.toUtf8()));
    return components;
}

/// Whether every user-perceived character of `text` passes `test` (judged by
/// its first code point); `count` receives the number of characters.
bool allCharacters(const QString& text, const std::function<bool(char32_t)>& test, int* count = nullptr)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    qsizetype start = 0;
    // The finder starts at 0 and returns the end of each character, then -1. A letter followed by
    // a combining accent is one step and counts once.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView cluster = QStringView(text).mid(start, end - start);
        start = end;
        ++characters;
        if (!test(cluster.toUcs4().value(0)))
            return false;
    }
    // Written only when every character passed; after a false result the caller's `count` is
    // unchanged.
    if (count)
        *count = characters;
    return true;
}

bool isNumberText(const QString& text)
{
    // Empty text passes `allCharacters()`, having nothing to fail, so it is ruled out first.
    return !text.isEmpty() && allCharacters(text, [](char32_t c) { return QChar::isNumber(c); });
}

} // namespace

namespace PodcastLink {

std::optional<QUrl> pageURL(const QString& text)
{
    const QUrl url(text.trimmed());
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The whole host must match, ignoring case; a subdomain of it does not.
    if (url.host().toLower() != QString::fromUtf8(BuildSettings::podcastHost).toLower())
        return std::nullopt;
    return url;
}

std::optional<QString> showID(const QUrl& url)
{
    const QStringList components = pathComponents(url);
    if (components.isEmpty())
        return std::nullopt;
    const QString& last = components.last();
    if (!last.startsWith(QLatin1String("id")))
        return std::nullopt;
    // "id123" gives "123"; a bare "id" leaves nothing and is refused.
    const QString id = last.mid(2);
    if (!isNumberText(id))
        return std::nullopt;
    return id;
}

std::optional<QString> storefront(const QUrl& url)
{
    const QStringList components = pathComponents(url);
    if (components.isEmpty())
        return std::nullopt;
    const QString& country = components.first();
    int length = 0;
    // `length` is read only after all characters passed, when it has been set. "US" gives "us";
    // "usa" and "u1" give none.
    if (!allCharacters(country, [](char32_t c) { return QChar::isLetter(c); }, &length) || length != 2)
        return std::nullopt;
    return country.toLower();
}

std::optional<Parsed> parse(const QString& text)
{
    const std::optional<QUrl> page = pageURL(text);
    if (!page)
        return std::nullopt;
    const std::optional<QString> show = showID(*page);
    if (!show)
        return std::nullopt;
    // Only the first item named "i" counts.
    const QUrlQuery query(*page);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name != u"i")
            continue;
        // A bad first value ends the search: "?i=x&i=5" gives none, while "?i=5&i=x" gives "5".
        if (!isNumberText(value))
            return std::nullopt;
        return Parsed{*page, *show, value};
    }
    return std::nullopt;
}

bool isShowLink(const QString& text)
{
    const std::optional<QUrl> page = pageURL(text);
    // True for a show page without a usable episode number, including one whose "i" is not a
    // number.
    return page && !parse(text) && showID(*page);
}

} // namespace PodcastLink
