/*
 * Cuts the elements of the top-level "items" array out of a JSON text without changing a byte of
 * them. of() steps through the members of the outer object, hands an items array to elements() and
 * passes over other values with the same Walker. The Walker's position is the only state they
 * share, so each step past a bracket, colon or comma must match what next() has just reached.
 */
#include "library/folder/ManifestItemTexts.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ManifestItemTexts {

namespace {

// Walks a valid JSON text value by value; it checks nothing, since a reader
// took the text before.
class Walker
{
public:
    explicit Walker(const QByteArray& text)
        : m_at(text.constData())
        , m_end(text.constData() + text.size())
    {
        if (QByteArrayView(m_at, m_end - m_at).startsWith("\xEF\xBB\xBF"))
            m_at += 3;
    }

    bool atEnd() const { return m_at >= m_end; }
    // Moves past white space but leaves the character itself, which step() then consumes.
    char next()
    {
        skipSpace();
        return atEnd() ? '\0' : *m_at;
    }
    void step() { ++m_at; }

    // One value from here, as written.
    QByteArray value()
    {
        skipSpace();
        const char* start = m_at;
        if (atEnd())
            return {};
        if (*m_at == '"') {
            skipString();
        } else if (*m_at == '{' || *m_at == '[') {
            int depth = 0;
            do {
                // Strings are passed over whole, so the brace inside {"a":"}"} does not change the
                // depth.
                if (*m_at == '"') {
                    skipString();
                    continue;
                }
                if (*m_at == '{' || *m_at == '[')
                    ++depth;
                else if (*m_at == '}' || *m_at == ']')
                    --depth;
                ++m_at;
            } while (!atEnd() && depth > 0);
        } else {
            while (!atEnd() && !QByteArrayView(",}] \t\n\r").contains(*m_at))
                ++m_at;
        }
        return QByteArray(start, m_at - start);
    }

private:
    void skipSpace()
    {
        while (!atEnd() && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }
    void skipString()
    {
        ++m_at;
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string.
        while (!atEnd() && *m_at != '"')
            m_at += *m_at == '\\' ? 2 : 1;
        ++m_at;
    }

    const char* m_at;
    const char* m_end;
};

// A member's name as Qt's reader has it (escapes and all).
bool namesItems(const QByteArray& key)
{
    if (key == "\"items\"")
        return true;
    if (!key.contains('\\') && !key.contains('\xEF'))
        return false;
    return QJsonDocument::fromJson('[' + key + ']').array().at(0).toString() == QLatin1String("items");
}

QList<QByteArray> elements(Walker& walker)
{
    QList<QByteArray> found;
    walker.step(); // [
    if (walker.next() == ']') {
        walker.step();
        return found;
    }
    for (;;) {
        found.append(walker.value());
        const char separator = walker.next();
        walker.step();
        if (separator != ',')
            return found;
    }
}

} // namespace

QList<QByteArray> of(const QByteArray& text)
{
    Walker walker(text);
    if (walker.next() != '{')
        return {};
    walker.step();
    QList<QByteArray> items;
    while (walker.next() == '"') {
        const QByteArray key = walker.value();
        walker.next();
        walker.step(); // :
        const bool isItems = namesItems(key);
        if (isItems && walker.next() == '[') {
            items = elements(walker);
        } else {
            walker.value();
            // The last member wins even when it is no array: {"items":[1],"items":2} gives an
            // empty list.
            if (isItems)
                items.clear();
        }
        if (walker.next() != ',')
            break;
        walker.step();
    }
    return items;
}

} // namespace ManifestItemTexts
