/*
 * Converts file names between bytes and QString, and builds the key by which names are matched.
 * sequenceLength decides which bytes form valid UTF-8; isText and decode both step through a name
 * by its answers. decode turns each remaining byte into one unit above escapeBase, and encode
 * turns such units back into bytes.
 */
#include "platform/files/FileName.h"

#include <algorithm>


namespace FileName {

namespace {

constexpr char16_t escapeBase = 0xDC00;

bool isEscapedByte(char16_t unit)
{
    return unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence at `at`, or 0 when there is none.
int sequenceLength(const unsigned char* at, qsizetype left)
{
    const unsigned char lead = at[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        // Bytes 0x80 to 0xBF can't start a sequence, 0xC0 and 0xC1 would only start overlong ones,
        // and 0xF5 upward would pass U+10FFFF.
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (at[i] & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 AF gives 0x2F, below the 0x800 that three bytes must reach, so it is rejected as
    // overlong. ED B3 A9 would give U+DCE9, the very unit that decode uses for the single byte
    // 0xE9.
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool isText(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = sequenceLength(data + i, bytes.size() - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

QString matchKey(const QString& name)
{
    // Normalizing leaves ASCII as it is, so lowering the case is enough there.
    const bool isAscii = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (isAscii)
        return name.toLower();
    // Decomposed first, so that a letter and its accent fold as one, then composed.
    return name.normalized(QString::NormalizationForm_D).toCaseFolded().normalized(QString::NormalizationForm_C);
}

QString decode(const QByteArray& bytes)
{
    if (isText(bytes))
        return QString::fromUtf8(bytes);
    QString name;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = sequenceLength(data + i, bytes.size() - i);
        if (length == 0) {
            name.append(QChar(char16_t(escapeBase + data[i])));
            ++i;
        } else {
            name.append(QString::fromUtf8(bytes.constData() + i, length));
            i += length;
        }
    }
    return name;
}

QByteArray encode(const QString& name)
{
    if (!std::any_of(name.cbegin(), name.cend(), [](QChar c) { return isEscapedByte(c.unicode()); }))
        return name.toUtf8();
    QByteArray bytes;
    qsizetype start = 0;
    // The loop runs one step past the end to write the last run of text. For c, a, f, U+DCE9 it
    // writes "caf" and then the byte 0xE9 at i = 3, and an empty run at i = 4.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isEscapedByte(name[i].unicode()))
            continue;
        bytes.append(QStringView(name).mid(start, i - start).toUtf8());
        if (i < name.size())
            bytes.append(char(name[i].unicode() - escapeBase));
        start = i + 1;
    }
    return bytes;
}

} // namespace FileName
