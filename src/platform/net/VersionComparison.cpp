#include "platform/net/VersionComparison.h"

#include <QList>

namespace {

struct Part {
    bool isNumber = false;
    QString text;
};

QList<Part> partsOf(const QString& version)
{
    QList<Part> parts;
    for (qsizetype i = 0; i < version.size();) {
        const QChar c = version.at(i);
        if (!c.isLetterOrNumber()) {
            ++i;
            continue;
        }
        const bool isNumber = c.isDigit();
        qsizetype end = i;
        while (end < version.size() && version.at(end).isLetterOrNumber() && version.at(end).isDigit() == isNumber)
            ++end;
        parts.append({isNumber, version.mid(i, end - i)});
        i = end;
    }
    return parts;
}

// Digit runs of any length: without leading zeros, the longer is larger.
int compareNumbers(QString a, QString b)
{
    while (a.size() > 1 && a.startsWith(u'0'))
        a.remove(0, 1);
    while (b.size() > 1 && b.startsWith(u'0'))
        b.remove(0, 1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int compareParts(const Part& a, const Part& b)
{
    if (a.isNumber != b.isNumber)
        return a.isNumber ? 1 : -1;
    if (a.isNumber)
        return compareNumbers(a.text, b.text);
    return a.text.compare(b.text, Qt::CaseInsensitive);
}

// How the parts a longer version has beyond a shorter one weigh: newer for a
// number other than zero, older for a word, equal for nothing but zeros.
int weightOfRest(const QList<Part>& parts, qsizetype from)
{
    for (qsizetype i = from; i < parts.size(); ++i) {
        if (!parts[i].isNumber)
            return -1;
        if (compareNumbers(parts[i].text, QStringLiteral("0")) != 0)
            return 1;
    }
    return 0;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

namespace VersionComparison {

int compare(const QString& a, const QString& b)
{
    const QList<Part> left = partsOf(a);
    const QList<Part> right = partsOf(b);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (const int order = compareParts(left[i], right[i]))
            return sign(order);
    }
    if (left.size() > common)
        return weightOfRest(left, common);
    return -weightOfRest(right, common);
}

} // namespace VersionComparison
