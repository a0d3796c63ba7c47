/*
 * Rewrites HTML as a flat run of paragraphs in one forward scan. The scan cuts the input into
 * comments, tags and text: tags go to Flattener::tag, while text has its entities decoded and goes
 * to Flattener::text. The Flattener gathers one block at a time as escaped HTML, and a block tag
 * or the end of the input wraps that block and appends it to the result. Link, spacing and
 * truncation state lives in the Flattener between calls, so the pieces must arrive in input order
 * and result() must come last.
 */
#include "platform/net/ReleaseNotesText.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <utility>

namespace ReleaseNotesText {

namespace {

constexpr qsizetype maximumLinkLength = 2048;
// Counted from the ampersand to the semicolon, which leaves at most nine characters between them;
// the longest plain hexadecimal form, "&#x10FFFF;", needs eight.
constexpr qsizetype maximumEntityLength = 10;

enum class BlockKind { paragraph, heading, item };

// Opening and closing tags of these names both end the current block. The name must already be in
// lower case, as tagName returns it.
bool isBlockTag(const QString& name)
{
    static const QSet<QString> blocks{
        QStringLiteral("p"),       QStringLiteral("div"),     QStringLiteral("br"),      QStringLiteral("li"),
        QStringLiteral("ul"),      QStringLiteral("ol"),      QStringLiteral("h1"),      QStringLiteral("h2"),
        QStringLiteral("h3"),      QStringLiteral("h4"),      QStringLiteral("h5"),      QStringLiteral("h6"),
        QStringLiteral("tr"),      QStringLiteral("table"),   QStringLiteral("blockquote"), QStringLiteral("pre"),
        QStringLiteral("section"), QStringLiteral("article"), QStringLiteral("header"),  QStringLiteral("footer"),
        QStringLiteral("hr"),      QStringLiteral("dl"),      QStringLiteral("dt"),      QStringLiteral("dd"),
        QStringLiteral("body"),    QStringLiteral("html"),
    };
    return blocks.contains(name);
}

bool isHeading(const QString& name)
{
    return name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6';
}

// Elements whose content is never text to read.
bool isSkippedContainer(const QString& name)
{
    return name == QLatin1String("script") || name == QLatin1String("style") || name == QLatin1String("head");
}

// The character an entity at `text[at]` ("&...;") stands for, and its length.
std::optional<std::pair<QString, qsizetype>> entityAt(QStringView text, qsizetype at)
{
    const qsizetype end = text.indexOf(u';', at);
    if (end < 0 || end - at > maximumEntityLength)
        return std::nullopt;
    // For "&amp;" at 0, end is 4: the name is the 3 characters from 1, and the length to skip is
    // 5.
    const QStringView name = text.mid(at + 1, end - at - 1);
    const qsizetype length = end - at + 1;
    static const QList<std::pair<QString, QString>> named{
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("mdash"), QStringLiteral("\u2014")}, {QStringLiteral("ndash"), QStringLiteral("\u2013")},
        {QStringLiteral("hellip"), QStringLiteral("\u2026")},
    };
    for (const auto& [key, value] : named) {
        if (name == key)
            return std::pair{value, length};
    }
    if (name.size() < 2 || name[0] != u'#')
        return std::nullopt;
    bool ok = false;
    const bool hex = name[1] == u'x' || name[1] == u'X';
    const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
    // Zero, surrogate halves and values past the last Unicode code point are refused; the caller
    // then keeps the entity as literal text.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    const char32_t character = code;
    return std::pair{QString::fromUcs4(&character, 1), length};
}

// Decodes once and never looks at its own output again: "&amp;lt;" becomes the text "&lt;", which
// appendEscaped writes as "&amp;lt;", so the reader sees what was meant.
QString withEntitiesDecoded(QStringView text)
{
    QString decoded;
    decoded.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype amp = text.indexOf(u'&', at);
        if (amp < 0) {
            decoded += text.mid(at);
            break;
        }
        decoded += text.mid(at, amp - at);
        if (const auto entity = entityAt(text, amp)) {
            decoded += entity->first;
            at = amp + entity->second;
        } else {
            // Not an entity: the ampersand stays as text, and moving on by one character keeps the
            // loop advancing.
            decoded += u'&';
            at = amp + 1;
        }
    }
    return decoded;
}

std::optional<QString> webLink(const QString& tag)
{
    static const QRegularExpression href(QStringLiteral(R"re(\bhref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = href.match(tag);
    if (!match.hasMatch())
        return std::nullopt;
    QString value;
    // At most one of the three groups (double-quoted, single-quoted, bare) holds the value; an
    // empty href leaves it empty and fails the host check below.
    for (int group = 1; group <= 3 && value.isEmpty(); ++group)
        value = match.captured(group);
    // Attribute values carry entities too: "?a=1&amp;b=2" must become "?a=1&b=2" before it is
    // parsed as an address.
    value = withEntitiesDecoded(value).trimmed();
    if (value.size() > maximumLinkLength)
        return std::nullopt;
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Requiring a host and a web scheme drops relative addresses and schemes such as "javascript:"
    // or "mailto:"; the link's text is still shown.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

// Collects the flat paragraphs while the input is read once.
class Flattener
{
public:
    QString result() &&
    {
        endBlock();
        return std::move(m_html);
    }
    // Markup is not counted. The check comes before each character, so a joining space plus its
    // character can pass the maximum by one.
    bool isFull() const { return m_characters >= maximumCharacters; }
    void markTruncated() { m_truncated = true; }

    void text(QStringView piece)
    {
        for (const QChar character : piece) {
            if (isFull()) {
                m_truncated = true;
                return;
            }
            if (character.isSpace()) {
                // A run of white space only sets this flag, also across calls, and is ignored at
                // the start of a block: "  a   b " ends up as "a b".
                m_pendingSpace = !m_block.isEmpty();
                continue;
            }
            if (m_pendingSpace) {
                m_block += u' ';
                ++m_characters;
                m_pendingSpace = false;
            }
            // The link opens at its first visible character, after any joining space, so a link
            // without text leaves no empty element.
            openLinkIfPending();
            appendEscaped(character);
            ++m_characters;
        }
    }

    void tag(const QString& name, bool closing, const QString& whole)
    {
        if (name == QLatin1String("a")) {
            // Any <a> tag, opening or closing, ends the link before it, so links never nest.
            closeLink();
            if (!closing)
                m_pendingLink = webLink(whole);
            return;
        }
        if (!isBlockTag(name))
            return;
        // Must run before m_kind changes, because the finished block is still wrapped by its own
        // kind.
        endBlock();
        if (!closing && name == QLatin1String("li"))
            m_kind = BlockKind::item;
        else if (!closing && isHeading(name))
            m_kind = BlockKind::heading;
        else
            m_kind = BlockKind::paragraph;
    }

private:
    void appendEscaped(QChar character)
    {
        if (character == u'<')
            m_block += QLatin1String("&lt;");
        else if (character == u'>')
            m_block += QLatin1String("&gt;");
        else if (character == u'&')
            m_block += QLatin1String("&amp;");
        else
            m_block += character;
    }

    void openLinkIfPending()
    {
        if (!m_pendingLink || m_linkOpen)
            return;
        // The address is escaped so that a quote or ampersand in it cannot end or alter the
        // attribute.
        m_block += QStringLiteral("<a href=\"%1\">").arg(m_pendingLink->toHtmlEscaped());
        m_linkOpen = true;
    }

    void closeLink()
    {
        if (m_linkOpen)
            m_block += QLatin1String("</a>");
        m_linkOpen = false;
        m_pendingLink.reset();
    }

    void endBlock()
    {
        // Saved first because closeLink clears it. The address stays in m_pendingLink while the
        // link is open, so this covers both an open link and one still waiting for text.
        const bool keepLink = m_pendingLink.has_value();
        const std::optional<QString> link = m_pendingLink;
        closeLink();
        // Added before the test for an empty block, so the ellipsis gets a paragraph of its own
        // when the cut falls between blocks.
        if (m_truncated) {
            m_block += u'\u2026';
            m_truncated = false;
        }
        if (!m_block.isEmpty()) {
            switch (m_kind) {
            case BlockKind::heading:
                m_html += QLatin1String("<p><b>") + m_block + QLatin1String("</b></p>");
                break;
            case BlockKind::item:
                m_html += QStringLiteral("<p>\u2022 ") + m_block + QLatin1String("</p>");
                break;
            case BlockKind::paragraph:
                m_html += QLatin1String("<p>") + m_block + QLatin1String("</p>");
                break;
            }
        }
        m_block.clear();
        m_pendingSpace = false;
        // A link that spans blocks goes on in the next one.
        if (keepLink)
            m_pendingLink = link;
    }

    QString m_html;
    QString m_block;
    BlockKind m_kind = BlockKind::paragraph;
    std::optional<QString> m_pendingLink;
    bool m_linkOpen = false;
    bool m_pendingSpace = false;
    bool m_truncated = false;
    // Runs over the whole document and is not reset by endBlock; bullets and the ellipsis are left
    // out.
    qsizetype m_characters = 0;
};

// Expects `tag` to start with '<'. "</H2 >" gives "h2" with `closing` true; "<!DOCTYPE html>"
// gives an empty name, which matches no tag.
QString tagName(QStringView tag, bool& closing)
{
    qsizetype at = 1;
    closing = at < tag.size() && tag[at] == u'/';
    if (closing)
        ++at;
    const qsizetype start = at;
    while (at < tag.size() && (tag[at].isLetterOrNumber()))
        ++at;
    return tag.mid(start, at - start).toString().toLower();
}

} // namespace

QString flattened(const QString& html)
{
    Flattener flat;
    const QStringView input(html);
    QString skipUntil; // the closing tag of a skipped element
    qsizetype at = 0;
    while (at < input.size() && !flat.isFull()) {
        // Tested before tags, since a comment may contain '>'. An unclosed comment swallows the
        // rest of the input.
        if (input.mid(at).startsWith(u"<!--")) {
            const qsizetype end = input.indexOf(u"-->", at + 4);
            at = end < 0 ? input.size() : end + 3;
            continue;
        }
        if (input[at] == u'<') {
            const qsizetype end = input.indexOf(u'>', at);
            if (end < 0)
                break; // a tag cut off at the end
            const QStringView tag = input.mid(at, end - at + 1);
            at = end + 1;
            bool closing = false;
            const QString name = tagName(tag, closing);
            // Inside a skipped element, everything is dropped up to the closing tag of the same
            // name.
            if (!skipUntil.isEmpty()) {
                if (closing && name == skipUntil)
                    skipUntil.clear();
                continue;
            }
            if (!closing && isSkippedContainer(name) && !tag.endsWith(u"/>")) {
                skipUntil = name;
                continue;
            }
            flat.tag(name, closing, tag.toString());
            continue;
        }
        const qsizetype next = input.indexOf(u'<', at);
        const qsizetype end = next < 0 ? input.size() : next;
        // Decoding comes after the split at '<', so a decoded "&lt;" is never taken for the start
        // of a tag.
        if (skipUntil.isEmpty())
            flat.text(withEntitiesDecoded(input.mid(at, end - at)));
        at = end;
    }
    // Covers text that reached the limit exactly at the end of a piece, where text() had no
    // further character to notice the cut.
    if (at < input.size() && flat.isFull())
        flat.markTruncated();
    return std::move(flat).result();
}

} // namespace ReleaseNotesText
