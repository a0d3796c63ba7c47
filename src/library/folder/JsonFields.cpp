/*
 * Reads stored text and JSON members as typed values and refuses what is malformed instead of
 * repairing it. The readers that take an object pull out the member's string and pass it to the
 * parse function for its type, so text from elsewhere meets the same checks. Writing mirrors
 * reading: a leading byte-order mark and a date in whole seconds are written in a form that reads
 * back unchanged.
 */
#include "library/folder/JsonFields.h"

#include "library/text/UuidText.h"

#include <QRegularExpression>

#include <cmath>

namespace JsonFields {

std::optional<QString> string(const QJsonObject& object, const QString& key)
{
    // A missing key gives an undefined value, so the one type test below covers missing, null and
    // wrongly typed members. An empty string passes.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QString utf8Text(const char* bytes, qsizetype size)
{
    constexpr QByteArrayView mark("\xEF\xBB\xBF");
    const QByteArrayView text(bytes, size);
    qsizetype marks = 0;
    // Every leading mark is counted, so the decoder is left with text that begins with none and
    // has nothing to drop. Two marks and "a" are 7 bytes: marks ends at 2, the slice from byte 6
    // is "a", and the result has three characters.
    while (text.sliced(marks * mark.size()).startsWith(mark))
        ++marks;
    if (marks == 0)
        return QString::fromUtf8(text);
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(text.sliced(marks * mark.size()));
}

QByteArray documentText(const QJsonDocument& document, QJsonDocument::JsonFormat format)
{
    // Outside strings JSON text is ASCII, so these bytes are always a string's character.
    return document.toJson(format).replace("\xEF\xBB\xBF", "\\ufeff");
}

namespace {

// A lone surrogate or a noncharacter (U+FDD0, U+FFFE, …): QUrl keeps neither
// as written, so the address would change at the next save.
bool holdsCharacterAnAddressLoses(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            continue;
        char32_t character = unit;
        // A proper pair is joined and its low half skipped, or the next round would take that half
        // for a lone surrogate. Joining also exposes noncharacters above U+FFFF: D83F DFFE is
        // U+1FFFE.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            character = QChar::surrogateToUcs4(unit, text[++i].unicode());
        else if (QChar::isSurrogate(unit))
            return true;
        if (QChar::isNonCharacter(character))
            return true;
    }
    return false;
}

} // namespace

std::optional<QUrl> parseURL(const QString& text)
{
    if (text.isEmpty() || holdsCharacterAnAddressLoses(text))
        return std::nullopt;
    // Strict mode makes a malformed address invalid where the tolerant default would correct it. A
    // relative address such as "a/b" still passes, so a scheme is not guaranteed.
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::optional<QUuid> parseUuid(const QString& text)
{
    // The check comes first because fromString answers malformed text with a null id, not with a
    // failure.
    if (!UuidText::isUuid(text))
        return std::nullopt;
    return QUuid::fromString(text);
}

namespace {

// The date as this application writes it, 2024-03-05T09:07:02Z, read by hand:
// the general reader below allocates and is the slow part of opening a library.
std::optional<QDateTime> parseWrittenDate(const QString& text)
{
    // The length is tested first, which keeps every index below in range. Nothing returned from
    // here is not yet a refusal: parseDate then tries the general form.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    int fields[6] = {};
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    const int lengths[6] = {4, 2, 2, 2, 2, 2};
    for (int f = 0; f < 6; ++f) {
        for (int i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            const char16_t c = text[i].unicode();
            if (c < '0' || c > '9')
                return std::nullopt;
            fields[f] = fields[f] * 10 + (c - '0');
        }
    }
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5]);
    // Digits alone would let through a date such as 2024-02-30.
    if (fields[0] == 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

std::optional<QDateTime> parseDate(const QString& text)
{
    if (auto written = parseWrittenDate(text))
        return written;
    // The pattern demands seconds and a zone, since Qt's ISO reader also takes looser forms and
    // reads a time without a zone as local.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})")));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    // 09:07:02+02:00 becomes 07:07:02 UTC.
    return parsed.toUTC();
}

std::optional<QByteArray> parseData(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The decoder tolerates missing padding, so the length is checked too: "QUI=" gives "AB",
    // while "QUI" is refused. Empty text gives empty bytes.
    if (!decoded || (text.size() % 4) != 0)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QUrl> url(const QJsonObject& object, const QString& key)
{
    const auto text = string(object, key);
    return text ? parseURL(*text) : std::nullopt;
}

std::optional<QUuid> uuid(const QJsonObject& object, const QString& key)
{
    const auto text = string(object, key);
    return text ? parseUuid(*text) : std::nullopt;
}

std::optional<QDateTime> date(const QJsonObject& object, const QString& key)
{
    const auto text = string(object, key);
    return text ? parseDate(*text) : std::nullopt;
}

Optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // The typed empty optional becomes the inner value and leaves the outer one set; a bare
    // nullopt would mean failure.
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>{};
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>{value.toString()};
}

Optional<double> optionalDouble(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<double>{};
    if (!value.isDouble())
        return std::nullopt;
    return std::optional<double>{value.toDouble()};
}

Optional<qint64> optionalInteger(const QJsonObject& object, const QString& key)
{
    const Optional<double> number = optionalDouble(object, key);
    if (!number || !*number)
        return number ? Optional<qint64>(std::optional<qint64>{}) : std::nullopt;
    const double whole = **number;
    // 2^63 itself is out of range; every double below it converts exactly.
    if (std::trunc(whole) != whole || whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        return std::nullopt;
    // Read again from the member, because a double holds whole numbers exactly only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    return std::optional<qint64>{object.value(key).toInteger()};
}

Optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<bool>{};
    if (!value.isBool())
        return std::nullopt;
    return std::optional<bool>{value.toBool()};
}

Optional<QByteArray> optionalData(const QJsonObject& object, const QString& key)
{
    const auto text = optionalString(object, key);
    if (!text)
        return std::nullopt;
    if (!*text)
        return std::optional<QByteArray>{};
    const auto decoded = parseData(text->value());
    if (!decoded)
        return std::nullopt;
    return std::optional<QByteArray>{*decoded};
}

QString formatDate(const QDateTime& date)
{
    QDateTime whole = date.toUTC();
    // Fractions are cut, not rounded: 09:07:02.900 is written as 09:07:02.
    whole.setTime(QTime(whole.time().hour(), whole.time().minute(), whole.time().second()));
    return whole.toString(Qt::ISODate);
}

} // namespace JsonFields
