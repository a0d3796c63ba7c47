/*
 * Parses the inline Markdown of one line into a tree and flattens that tree into styled runs. The
 * parser reads the line once from left to right, adding nodes to a flat list; a closing bracket
 * turns the nodes since its opener into a link or image at once, and emphasis is resolved last,
 * over what remains. Links resolve their own emphasis when they are built, so emphasis cannot
 * cross a link's edge. The nodes live in a std::list because iterators to them are kept while
 * others are inserted, moved and erased. Markers that find no partner come out as literal text.
 */
#include "views/summary/SummaryRendererMarkdown.h"

#include <QHash>

#include <iterator>
#include <list>
#include <vector>

namespace SummaryRendererMarkdown {

namespace {

// The inline tree. Delimiter runs and bracket openers are nodes of the list
// they were read into until emphasis and links are resolved; what stays of
// them is shown as literal text.
struct Node {
    enum class Kind { text, code, delimiter, bracket, emphasis, strong, link, image };

    Kind kind = Kind::text;
    QString text;
    QString destination;
    std::list<Node> children;
    // Delimiter runs.
    QChar delimiter;
    int count = 0;
    // The length as read. `count` shrinks as markers are used up, but the matching rule in
    // findOpener needs the first value.
    int originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
    // Bracket openers: "[" or "![".
    bool active = true;
    bool image = false;
};

using Nodes = std::list<Node>;

bool isAsciiPunctuation(QChar c)
{
    // The ranges cover the ASCII punctuation between the digits and letters. Only these characters
    // can be escaped with a backslash.
    const char16_t u = c.unicode();
    return (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') || (u >= '{' && u <= '~');
}

bool isPunctuation(QChar c)
{
    // Adds non-ASCII punctuation and symbols, such as curly quotes, for deciding whether a
    // delimiter run can open or close.
    return isAsciiPunctuation(c) || c.isPunct() || c.isSymbol();
}

// Line start and end count as white space.
bool isWhitespaceAt(const QString& line, qsizetype index)
{
    return index < 0 || index >= line.size() || line.at(index).isSpace();
}

bool isPunctuationAt(const QString& line, qsizetype index)
{
    // Positions outside the line are not punctuation; isWhitespaceAt claims them instead.
    return index >= 0 && index < line.size() && isPunctuation(line.at(index));
}

void appendText(Nodes& nodes, const QString& text)
{
    if (text.isEmpty())
        return;
    // Joins neighbouring literal text into one node. The last node may be a bracket opener that
    // was just turned into text, so "[" and "]" can end up together.
    if (!nodes.empty() && nodes.back().kind == Node::Kind::text)
        nodes.back().text += text;
    else
        nodes.push_back(Node{Node::Kind::text, text});
}

const QHash<QString, QString>& namedEntities()
{
    // Names are case-sensitive, and one that is not in the table leaves the reference as literal
    // text.
    static const QHash<QString, QString> entities{
        {"amp", "&"},        {"lt", "<"},         {"gt", ">"},         {"quot", "\""},     {"apos", "'"},
        {"nbsp", "\u00A0"},  {"ndash", "\u2013"}, {"mdash", "\u2014"}, {"hellip", "\u2026"}, {"copy", "\u00A9"},
        {"reg", "\u00AE"},   {"trade", "\u2122"}, {"lsquo", "\u2018"}, {"rsquo", "\u2019"}, {"ldquo", "\u201C"},
        {"rdquo", "\u201D"}, {"middot", "\u00B7"}, {"times", "\u00D7"}, {"rarr", "\u2192"}, {"larr", "\u2190"},
    };
    return entities;
}

// A character reference at `index` ("&amp;", "&#38;", "&#x26;"): the text it
// stands for and its length, or nothing.
std::optional<std::pair<QString, qsizetype>> entityAt(const QString& line, qsizetype index)
{
    const qsizetype semicolon = line.indexOf(';', index + 1);
    // Allows at most 32 characters between "&" and ";", so a distant semicolon does not count.
    if (semicolon < 0 || semicolon - index > 33)
        return std::nullopt;
    const QString body = line.mid(index + 1, semicolon - index - 1);
    const qsizetype length = semicolon - index + 1;
    if (body.startsWith('#')) {
        const bool hex = body.size() > 1 && (body.at(1) == 'x' || body.at(1) == 'X');
        const QString digits = body.mid(hex ? 2 : 1);
        // The digit limits keep the number well within a uint. For "&#x26;" the digits are "26",
        // the code is 38 and the result is "&" with length 6.
        if (digits.isEmpty() || digits.size() > (hex ? 6 : 7))
            return std::nullopt;
        bool ok = false;
        uint code = digits.toUInt(&ok, hex ? 16 : 10);
        if (!ok)
            return std::nullopt;
        // Zero, surrogates and values past the end of Unicode are not usable characters, so they
        // become the replacement character.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        const char32_t character = code;
        return std::pair{QString::fromUcs4(&character, 1), length};
    }
    const auto found = namedEntities().constFind(body);
    if (found == namedEntities().constEnd())
        return std::nullopt;
    return std::pair{found.value(), length};
}

// Resolves backslash escapes and character references in a link destination.
QString unescaped(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == '\\' && i + 1 < text.size() && isAsciiPunctuation(text.at(i + 1))) {
            result += text.at(++i);
        } else if (c == '&') {
            if (const auto entity = entityAt(text, i)) {
                result += entity->first;
                // The loop adds the last step itself: "&amp;" has length 5, so 4 is added here.
                i += entity->second - 1;
            } else {
                result += c;
            }
        } else {
            result += c;
        }
    }
    return result;
}

// Good for one parse, since parse() moves the nodes out. It keeps a reference to the line, which
// must outlive it.
class Parser
{
public:
    explicit Parser(const QString& line) : m_line(line) {}

    // Each branch moves m_pos forward by at least one character, which is what ends the loop. A
    // "!" without a following "[" falls through to readText.
    Nodes parse()
    {
        while (m_pos < m_line.size()) {
            const QChar c = m_line.at(m_pos);
            if (c == '\\')
                readEscape();
            else if (c == '`')
                readCodeSpan();
            else if (c == '*' || c == '_')
                readDelimiterRun();
            else if (c == '[' || (c == '!' && peek(1) == '['))
                readBracketOpener();
            else if (c == ']')
                readBracketCloser();
            else if (c == '<')
                readAutolink();
            else if (c == '&')
                readEntity();
            else
                readText();
        }
        // Runs after the whole line is read, because a delimiter run may be closed by a later one.
        // Links already took their own children out of this list.
        processEmphasis(m_nodes);
        return std::move(m_nodes);
    }

private:
    QChar peek(qsizetype offset) const
    {
        const qsizetype index = m_pos + offset;
        // The null character past the end equals none of the markers, so callers need no bounds
        // check.
        return index < m_line.size() ? m_line.at(index) : QChar();
    }

    void readText()
    {
        static const QString special = QStringLiteral("\\`*_[]!<&");
        const qsizetype start = m_pos;
        // The first character is taken without a test: it may be a "!" that starts no image, and
        // stopping on it would loop forever.
        ++m_pos;
        while (m_pos < m_line.size() && !special.contains(m_line.at(m_pos)))
            ++m_pos;
        appendText(m_nodes, m_line.mid(start, m_pos - start));
    }

    void readEscape()
    {
        // An escaped marker goes straight into text and so never becomes a delimiter or bracket.
        // Before any other character the backslash itself is shown, and that character is then
        // read normally.
        if (m_pos + 1 < m_line.size() && isAsciiPunctuation(m_line.at(m_pos + 1))) {
            appendText(m_nodes, m_line.at(m_pos + 1));
            m_pos += 2;
        } else {
            appendText(m_nodes, QStringLiteral("\\"));
            ++m_pos;
        }
    }

    void readEntity()
    {
        if (const auto entity = entityAt(m_line, m_pos)) {
            // The decoded character is added as text, so "&#42;" shows an asterisk that cannot
            // start emphasis.
            appendText(m_nodes, entity->first);
            m_pos += entity->second;
        } else {
            appendText(m_nodes, QStringLiteral("&"));
            ++m_pos;
        }
    }

    qsizetype runLength(qsizetype from, QChar c) const
    {
        qsizetype end = from;
        while (end < m_line.size() && m_line.at(end) == c)
            ++end;
        return end - from;
    }

    // A code span ends at the next backtick run of the same length; without
    // one the opening run is literal text.
    void readCodeSpan()
    {
        const qsizetype length = runLength(m_pos, '`');
        const qsizetype contentStart = m_pos + length;
        qsizetype search = contentStart;
        while (search < m_line.size()) {
            const qsizetype next = m_line.indexOf('`', search);
            if (next < 0)
                break;
            const qsizetype closing = runLength(next, '`');
            if (closing == length) {
                QString content = m_line.mid(contentStart, next - contentStart);
                const bool allSpaces = content.count(' ') == content.size();
                // Drops one space from each side, which lets a span begin or end with a backtick:
                // "`` `a` ``" shows "`a`". Content made only of spaces is kept whole.
                if (content.size() >= 2 && content.startsWith(' ') && content.endsWith(' ') && !allSpaces)
                    content = content.mid(1, content.size() - 2);
                // The content is stored as written; escapes, references and markers inside a code
                // span have no effect.
                m_nodes.push_back(Node{Node::Kind::code, content});
                m_pos = next + closing;
                return;
            }
            // A run of another length is skipped as a whole, so part of a longer run cannot close
            // the span.
            search = next + closing;
        }
        appendText(m_nodes, m_line.mid(m_pos, length));
        // Only the opening run becomes literal. Reading resumes right after it, so markers in the
        // following text still work.
        m_pos = contentStart;
    }

    void readDelimiterRun()
    {
        const QChar c = m_line.at(m_pos);
        const qsizetype length = runLength(m_pos, c);
        const qsizetype before = m_pos - 1;
        const qsizetype after = m_pos + length;
        // A run is left-flanking when it leans on the text after it and right-flanking when it
        // leans on the text before it. Punctuation next to the run counts only if the other side
        // is white space or punctuation too.
        const bool leftFlanking = !isWhitespaceAt(m_line, after)
            && (!isPunctuationAt(m_line, after) || isWhitespaceAt(m_line, before) || isPunctuationAt(m_line, before));
        const bool rightFlanking = !isWhitespaceAt(m_line, before)
            && (!isPunctuationAt(m_line, before) || isWhitespaceAt(m_line, after) || isPunctuationAt(m_line, after));
        Node node{Node::Kind::delimiter};
        node.delimiter = c;
        node.count = node.originalCount = int(length);
        if (c == '*') {
            node.canOpen = leftFlanking;
            node.canClose = rightFlanking;
        } else {
            // Underscores are stricter than asterisks, so they do nothing inside a word: in
            // "snake_case" the run is flanking on both sides with no punctuation beside it and can
            // neither open nor close.
            node.canOpen = leftFlanking && (!rightFlanking || isPunctuationAt(m_line, before));
            node.canClose = rightFlanking && (!leftFlanking || isPunctuationAt(m_line, after));
        }
        m_nodes.push_back(std::move(node));
        m_pos = after;
    }

    void readBracketOpener()
    {
        const bool image = m_line.at(m_pos) == '!';
        Node node{Node::Kind::bracket};
        node.image = image;
        node.text = image ? QStringLiteral("![") : QStringLiteral("[");
        m_nodes.push_back(std::move(node));
        // The list iterator stays valid while more nodes are added, so the matching "]" can find
        // its opener directly.
        m_openers.push_back(std::prev(m_nodes.end()));
        m_pos += image ? 2 : 1;
    }

    void readBracketCloser()
    {
        ++m_pos;
        if (m_openers.empty()) {
            appendText(m_nodes, QStringLiteral("]"));
            return;
        }
        const Nodes::iterator opener = m_openers.back();
        // Taken off the stack whether or not a link follows, so an opener is paired with one
        // closer at most.
        m_openers.pop_back();
        std::optional<QString> destination;
        // An inactive opener does not try to read a tail, so the "(...)" after it stays ordinary
        // text.
        if (opener->active)
            destination = readInlineLinkTail();
        if (!destination) {
            opener->kind = Node::Kind::text;
            appendText(m_nodes, QStringLiteral("]"));
            return;
        }
        Node link{opener->image ? Node::Kind::image : Node::Kind::link};
        link.destination = *destination;
        // Moves all nodes after the opener into the link. No iterator left in m_openers points
        // into them, because openers further in were already popped by their own closers.
        link.children.splice(link.children.end(), m_nodes, std::next(opener), m_nodes.end());
        // Done before the link joins the outer list: in "*a [b*](c)" the two asterisks never meet,
        // and both stay literal.
        processEmphasis(link.children);
        // Copied first, because erasing the opener ends the node it is read from.
        const bool image = opener->image;
        m_nodes.erase(opener);
        m_nodes.push_back(std::move(link));
        // Links do not nest: earlier openers can no longer make one.
        if (!image) {
            for (const auto& earlier : m_openers) {
                // Image openers stay active, since an image description may contain a link.
                if (!earlier->image)
                    earlier->active = false;
            }
        }
    }

    void skipSpaces(qsizetype& index) const
    {
        while (index < m_line.size() && (m_line.at(index) == ' ' || m_line.at(index) == '\t'))
            ++index;
    }

    // "(destination "title")" after the closing bracket; moves past it when it
    // reads one.
    std::optional<QString> readInlineLinkTail()
    {
        // Works on a copy of the position. If the tail turns out malformed, m_pos still stands
        // after the "]" and the "(" is read again as text.
        qsizetype index = m_pos;
        if (index >= m_line.size() || m_line.at(index) != '(')
            return std::nullopt;
        ++index;
        skipSpaces(index);
        QString destination;
        if (!readDestination(index, destination))
            return std::nullopt;
        const qsizetype afterDestination = index;
        skipSpaces(index);
        // A title needs white space before it; without any, a quote belongs to the destination.
        // The title is checked for form and then dropped.
        if (index > afterDestination && index < m_line.size() && QStringLiteral("\"'(").contains(m_line.at(index))) {
            if (!skipTitle(index))
                return std::nullopt;
            skipSpaces(index);
        }
        if (index >= m_line.size() || m_line.at(index) != ')')
            return std::nullopt;
        m_pos = index + 1;
        // Escapes are resolved only now, so that an escaped parenthesis or bracket could not end
        // the destination during the scan.
        return unescaped(destination);
    }

    bool readDestination(qsizetype& index, QString& destination) const
    {
        // The angle-bracket form may contain spaces. A backslash skips the next character, so an
        // escaped ">" does not end it.
        if (index < m_line.size() && m_line.at(index) == '<') {
            qsizetype end = index + 1;
            while (end < m_line.size() && m_line.at(end) != '>' && m_line.at(end) != '<') {
                if (m_line.at(end) == '\\' && end + 1 < m_line.size())
                    ++end;
                ++end;
            }
            if (end >= m_line.size() || m_line.at(end) != '>')
                return false;
            destination = m_line.mid(index + 1, end - index - 1);
            index = end + 1;
            return true;
        }
        // Parentheses may nest as long as they balance: from "(a(b)c)" the destination is "a(b)c",
        // ended by the first ")" at depth zero. An empty destination is accepted and handled in
        // flatten.
        int depth = 0;
        const qsizetype start = index;
        while (index < m_line.size()) {
            const QChar c = m_line.at(index);
            if (c == '\\' && index + 1 < m_line.size() && isAsciiPunctuation(m_line.at(index + 1))) {
                index += 2;
                continue;
            }
            if (c.isSpace() || c.category() == QChar::Other_Control)
                break;
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth == 0)
                    break;
                --depth;
            }
            ++index;
        }
        if (depth != 0)
            return false;
        destination = m_line.mid(start, index - start);
        return true;
    }

    bool skipTitle(qsizetype& index) const
    {
        const QChar open = m_line.at(index);
        // A title opened with "(" closes with ")", and another unescaped "(" inside makes it
        // invalid; quotes close with the same character.
        const QChar close = open == '(' ? QChar(')') : open;
        qsizetype end = index + 1;
        while (end < m_line.size() && m_line.at(end) != close) {
            if (m_line.at(end) == '\\' && end + 1 < m_line.size())
                ++end;
            else if (open == '(' && m_line.at(end) == '(')
                return false;
            ++end;
        }
        if (end >= m_line.size())
            return false;
        index = end + 1;
        return true;
    }

    // "<scheme:rest>" or "<name@host>"; anything else leaves "<" as text.
    void readAutolink()
    {
        const qsizetype end = m_line.indexOf('>', m_pos + 1);
        // Rules out both a missing ">", where the index is -1, and an empty "<>".
        if (end > m_pos + 1) {
            const QString body = m_line.mid(m_pos + 1, end - m_pos - 1);
            if (const auto destination = autolinkDestination(body)) {
                Node link{Node::Kind::link};
                link.destination = *destination;
                // The address is its own label and is not parsed, so underscores in it cannot
                // become emphasis.
                link.children.push_back(Node{Node::Kind::text, body});
                m_nodes.push_back(std::move(link));
                m_pos = end + 1;
                return;
            }
        }
        appendText(m_nodes, QStringLiteral("<"));
        ++m_pos;
    }

    static std::optional<QString> autolinkDestination(const QString& body)
    {
        for (const QChar c : body) {
            if (c.isSpace() || c == '<' || c.category() == QChar::Other_Control)
                return std::nullopt;
        }
        const qsizetype colon = body.indexOf(':');
        // The scheme must have 2 to 32 characters and start with an ASCII letter, so "<a:b>" is no
        // link. It is tested before the mail form, so an address already starting with "mailto:"
        // is not prefixed twice.
        if (colon >= 2 && colon <= 32 && body.at(0).isLetter() && body.at(0).unicode() < 128) {
            bool schemeOK = true;
            for (qsizetype i = 1; i < colon; ++i) {
                const QChar c = body.at(i);
                schemeOK = schemeOK && c.unicode() < 128 && (c.isLetterOrNumber() || c == '+' || c == '.' || c == '-');
            }
            if (schemeOK)
                return body;
        }
        const qsizetype at = body.indexOf('@');
        // Needs exactly one "@" with text on both sides; "a@b" gives "mailto:a@b".
        if (at > 0 && at < body.size() - 1 && body.indexOf('@', at + 1) < 0 && !body.contains('\\'))
            return QStringLiteral("mailto:") + body;
        return std::nullopt;
    }

    // The CommonMark emphasis rule over the delimiter runs of one list.
    static void processEmphasis(Nodes& nodes)
    {
        // Holds the runs still open to matching, in line order. Dropping an entry here leaves its
        // node in the list, where it is shown as literal text.
        std::vector<Nodes::iterator> delimiters;
        for (auto it = nodes.begin(); it != nodes.end(); ++it) {
            if (it->kind == Node::Kind::delimiter)
                delimiters.push_back(it);
        }
        std::size_t closerIndex = 0;
        while (closerIndex < delimiters.size()) {
            const Nodes::iterator closer = delimiters[closerIndex];
            if (!closer->canClose) {
                ++closerIndex;
                continue;
            }
            const std::optional<std::size_t> openerIndex = findOpener(delimiters, closerIndex);
            if (!openerIndex) {
                // Without an opener the run may still open emphasis for a later closer, so it is
                // kept and passed over; otherwise it is of no more use.
                if (closer->canOpen)
                    ++closerIndex;
                else
                    delimiters.erase(delimiters.begin() + std::ptrdiff_t(closerIndex));
                continue;
            }
            const Nodes::iterator opener = delimiters[*openerIndex];
            // Pairs are used first: "***a***" takes two markers from each side for strong, then
            // the last one from each for emphasis around it.
            const int use = (opener->count >= 2 && closer->count >= 2) ? 2 : 1;
            // Unused markers stay in the node: "**a*" leaves one literal asterisk before the
            // emphasised "a".
            opener->count -= use;
            closer->count -= use;
            // Runs between the two would cross the new wrapper if matched later, and their nodes
            // are about to move into its children, out of this list.
            delimiters.erase(delimiters.begin() + std::ptrdiff_t(*openerIndex) + 1,
                             delimiters.begin() + std::ptrdiff_t(closerIndex));
            // With the runs in between gone, the closer stands directly after the opener.
            closerIndex = *openerIndex + 1;

            Node wrapper{use == 2 ? Node::Kind::strong : Node::Kind::emphasis};
            wrapper.children.splice(wrapper.children.end(), nodes, std::next(opener), closer);
            nodes.insert(closer, std::move(wrapper));
            if (opener->count == 0) {
                nodes.erase(opener);
                delimiters.erase(delimiters.begin() + std::ptrdiff_t(*openerIndex));
                // Removing the opener moved the closer down by one place.
                --closerIndex;
            }
            // A closer with markers left keeps its place and is tried again in the next round,
            // against an earlier opener or what remains of this one.
            if (closer->count == 0) {
                nodes.erase(closer);
                delimiters.erase(delimiters.begin() + std::ptrdiff_t(closerIndex));
            }
        }
    }

    static std::optional<std::size_t> findOpener(const std::vector<Nodes::iterator>& delimiters, std::size_t closerIndex)
    {
        const Node& closer = *delimiters[closerIndex];
        // Searches backwards, so the nearest fitting opener wins. The decrement is inside the test
        // because the index is unsigned.
        for (std::size_t i = closerIndex; i-- > 0;) {
            const Node& opener = *delimiters[i];
            if (opener.delimiter != closer.delimiter || !opener.canOpen || opener.count == 0)
                continue;
            // When either run could both open and close, lengths that add up to a multiple of 3 do
            // not match unless both are multiples of 3. In "*a**b*" this keeps the "**" from
            // pairing with either single asterisk, so the outer two match and "a**b" is
            // emphasised.
            const bool oddMatch = (opener.canClose || closer.canOpen)
                && (opener.originalCount + closer.originalCount) % 3 == 0
                && !(opener.originalCount % 3 == 0 && closer.originalCount % 3 == 0);
            if (!oddMatch)
                return i;
        }
        return std::nullopt;
    }

    const QString& m_line;
    qsizetype m_pos = 0;
    Nodes m_nodes;
    // Unmatched openers, innermost last.
    std::vector<Nodes::iterator> m_openers;
};

// The styles in force at one point of the tree; nested nodes add to a copy of their parent's.
struct Style {
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    std::optional<QString> link;
};

void appendRun(QList<Run>& runs, const QString& text, const Style& style)
{
    if (text.isEmpty())
        return;
    Run run{text, style.emphasis, style.strong, style.code, style.link};
    if (!runs.isEmpty()) {
        Run& last = runs.last();
        // Joins text of equal style, so leftovers of failed markers do not split a run: "a [b"
        // comes out as one run.
        if (last.emphasis == run.emphasis && last.strong == run.strong && last.code == run.code
            && last.link == run.link) {
            last.text += text;
            return;
        }
    }
    runs.append(std::move(run));
}

void flatten(const Nodes& nodes, const Style& style, QList<Run>& runs)
{
    for (const Node& node : nodes) {
        // A fresh copy for each node, so a style set by one does not reach its siblings.
        Style inner = style;
        switch (node.kind) {
        case Node::Kind::text:
        case Node::Kind::bracket:
            // A bracket still of this kind never met its "]", so its marker text is shown.
            appendRun(runs, node.text, style);
            break;
        case Node::Kind::delimiter:
            // Shows only the markers that emphasis did not use up.
            appendRun(runs, QString(node.count, node.delimiter), style);
            break;
        case Node::Kind::code:
            inner.code = true;
            appendRun(runs, node.text, inner);
            break;
        case Node::Kind::emphasis:
            inner.emphasis = true;
            flatten(node.children, inner, runs);
            break;
        case Node::Kind::strong:
            inner.strong = true;
            flatten(node.children, inner, runs);
            break;
        case Node::Kind::link:
            // A link without a destination, such as "[a]()", shows its text without becoming a
            // link of its own.
            if (!node.destination.isEmpty())
                inner.link = node.destination;
            flatten(node.children, inner, runs);
            break;
        case Node::Kind::image:
            // No picture is shown: the description appears in the surrounding style, and the image
            // address is dropped.
            flatten(node.children, style, runs);
            break;
        }
    }
}

} // namespace

QList<Run> parse(const QString& line)
{
    // The nodes own their text, so the temporary parser may end before they are flattened.
    const Nodes nodes = Parser(line).parse();
    QList<Run> runs;
    flatten(nodes, Style{}, runs);
    return runs;
}

} // namespace SummaryRendererMarkdown
