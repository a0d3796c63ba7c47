#pragma once

#include "platform/net/AppcastItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QXmlStreamReader;

/// An update feed in the common appcast form: an RSS 2.0 document whose
/// channel items each describe one release, with the version in the Sparkle
/// namespace ("sparkle:version", as an element or on the enclosure), a
/// release-notes link and a download link:
///
///     <rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
///       <channel><item>
///         <title>Skimwell 0.2</title>
///         <sparkle:version>0.2.0</sparkle:version>
///         <sparkle:releaseNotesLink>https://example.org/notes/0.2.html</sparkle:releaseNotesLink>
///         <link>https://example.org/download</link>
///       </item></channel>
///     </rss>
///
/// Only the description of a release is read; nothing it points to is
/// downloaded or run by the application. An item without a version or without
/// a trusted download link is left out, and so is a release-notes link that
/// is not trusted.
class AppcastFeed
{
public:
    static constexpr char sparkleNamespace[] = "http://www.andymatuschak.org/xml-namespaces/sparkle";

    /// Reads a feed; a document that is not well-formed RSS gives an invalid feed.
    static AppcastFeed parse(const QByteArray& document);

    /// HTTPS, or plain HTTP to this computer's loopback address, which never
    /// leaves the machine.
    static bool isTrustedAddress(const QUrl& url);

    bool isValid() const { return !m_error.has_value(); }
    /// Why the document was refused; empty for a valid feed.
    QString errorString() const { return m_error.value_or(QString()); }
    const QList<AppcastItem>& items() const { return m_items; }
    /// The item with the highest version (of equal ones the first).
    std::optional<AppcastItem> newestItem() const;

private:
    void readChannel(QXmlStreamReader& reader);
    static std::optional<AppcastItem> readItem(QXmlStreamReader& reader);

    QList<AppcastItem> m_items;
    std::optional<QString> m_error;
};
