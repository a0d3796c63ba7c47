/*
 * Turns an appcast document into a list of releases in one forward pass of a single
 * QXmlStreamReader, and picks the highest version from that list. parse() hands the reader to
 * readChannel(), which hands it to readItem(); each has to leave it at the end of the element it
 * was given, or the caller's loop would lose its place. Malformed XML at any depth stays recorded
 * in the reader, where parse() looks for it last.
 */
#include "platform/net/AppcastFeed.h"

#include "platform/net/VersionComparison.h"

#include <QHostAddress>
#include <QXmlStreamReader>

namespace {

// Compares the namespace URI, not the prefix, so a feed may bind any prefix to it.
bool isSparkle(const QXmlStreamReader& reader, QLatin1StringView name)
{
    return reader.namespaceUri() == QLatin1String(AppcastFeed::sparkleNamespace) && reader.name() == name;
}

// Requires the absence of a namespace, so an Atom link inside a channel item isn't taken for the
// RSS one.
bool isPlain(const QXmlStreamReader& reader, QLatin1StringView name)
{
    return reader.namespaceUri().isEmpty() && reader.name() == name;
}

QString sparkleAttribute(const QXmlStreamReader& reader, QLatin1StringView name)
{
    return reader.attributes().value(QLatin1String(AppcastFeed::sparkleNamespace), name).toString().trimmed();
}

// An address refused here becomes an empty QUrl, which readItem() treats like a missing one.
QUrl trustedLink(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return AppcastFeed::isTrustedAddress(url) ? url : QUrl();
}

} // namespace

AppcastFeed AppcastFeed::parse(const QByteArray& document)
{
    AppcastFeed feed;
    QXmlStreamReader reader(document);
    if (!reader.readNextStartElement() || !isPlain(reader, QLatin1StringView("rss"))) {
        feed.m_error = reader.hasError() ? reader.errorString() : QStringLiteral("The document is not an RSS feed.");
        return feed;
    }
    while (reader.readNextStartElement()) {
        if (isPlain(reader, QLatin1StringView("channel")))
            feed.readChannel(reader);
        else
            reader.skipCurrentElement();
    }
    // readNextStartElement() returns false at an end tag and on an error alike, so this check
    // tells them apart; items read before the error are dropped.
    if (reader.hasError()) {
        feed.m_error = reader.errorString();
        feed.m_items.clear();
    }
    return feed;
}

void AppcastFeed::readChannel(QXmlStreamReader& reader)
{
    while (reader.readNextStartElement()) {
        if (!isPlain(reader, QLatin1StringView("item"))) {
            reader.skipCurrentElement();
            continue;
        }
        if (std::optional<AppcastItem> item = readItem(reader))
            m_items.append(*item);
    }
}

std::optional<AppcastItem> AppcastFeed::readItem(QXmlStreamReader& reader)
{
    AppcastItem item;
    QString enclosureVersion;
    QString enclosureDisplayVersion;
    QUrl enclosureURL;
    while (reader.readNextStartElement()) {
        if (isPlain(reader, QLatin1StringView("title"))) {
            item.title = reader.readElementText().trimmed();
        } else if (isPlain(reader, QLatin1StringView("link"))) {
            item.downloadURL = trustedLink(reader.readElementText());
        } else if (isPlain(reader, QLatin1StringView("description"))) {
            // Markup in a description may be real child elements; the default mode would raise an
            // error on them and so void the whole feed.
            item.inlineNotes = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (isSparkle(reader, QLatin1StringView("version"))) {
            item.version = reader.readElementText().trimmed();
        } else if (isSparkle(reader, QLatin1StringView("shortVersionString"))) {
            item.displayVersion = reader.readElementText().trimmed();
        } else if (isSparkle(reader, QLatin1StringView("releaseNotesLink"))) {
            item.releaseNotesURL = trustedLink(reader.readElementText());
        } else if (isPlain(reader, QLatin1StringView("enclosure"))) {
            enclosureVersion = sparkleAttribute(reader, QLatin1StringView("version"));
            enclosureDisplayVersion = sparkleAttribute(reader, QLatin1StringView("shortVersionString"));
            enclosureURL = trustedLink(reader.attributes().value(QLatin1StringView("url")).toString());
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    // Enclosure values wait until the item is read, so elements win in either order: a version
    // element 0.2.0 beats an enclosure's 0.1.9.
    if (item.version.isEmpty())
        item.version = enclosureVersion;
    if (item.displayVersion.isEmpty())
        item.displayVersion = enclosureDisplayVersion.isEmpty() ? item.version : enclosureDisplayVersion;
    if (item.downloadURL.isEmpty())
        item.downloadURL = enclosureURL;
    if (reader.hasError() || item.version.isEmpty() || item.downloadURL.isEmpty())
        return std::nullopt;
    return item;
}

bool AppcastFeed::isTrustedAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // QHostAddress parses numeric addresses and looks nothing up, so a numeric loopback host
    // passes but the name localhost does not.
    return scheme == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

std::optional<AppcastItem> AppcastFeed::newestItem() const
{
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : m_items) {
        // Strictly greater keeps the earlier of equals: 0.2.0, 0.3.0, 0.3.0 gives the second item.
        if (!newest || VersionComparison::compare(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}
