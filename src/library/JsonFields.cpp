/*
 * Reads typed fields from JSON objects without converting between types. The plain readers return
 * nothing for a field that is missing or malformed. The optional readers keep the two apart with
 * nested optionals: an empty outer one means a malformed value, and an empty inner one means the
 * field is missing or null. Callers must therefore test the outer level first.
 */
#include "library/JsonFields.h"

#include "library/UuidText.h"

#include <QRegularExpression>

#include <cmath>

namespace JsonFields {

std::optional<QString> string(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // A missing key yields an undefined value, which is not a string, so it needs no test of its
    // own.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QUrl> url(const QJsonObject& object, const QString& key)
{
    const auto text = string(object, key);
    if (!text || text->isEmpty())
        return std::nullopt;
    // Strict mode rejects malformed text that QUrl's default tolerant mode would repair.
    const QUrl parsed(*text, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::optional<QUuid> uuid(const QJsonObject& object, const QString& key)
{
    const auto text = string(object, key);
    if (!text || !UuidText::isUuid(*text))
        return std::nullopt;
    return QUuid::fromString(*text);
}

std::optional<QDateTime> date(const QJsonObject& object, const QString& key)
{
    // Qt::ISODate accepts looser texts, such as a date without a time or a time without a zone, so
    // the form is fixed first. It still lets a month 13 through, which the validity test below
    // catches.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})")));
    const auto text = string(object, key);
    if (!text || !form.match(*text).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    // An offset is folded in here: 10:00:00+02:00 becomes 08:00:00 UTC.
    return parsed.toUTC();
}

Optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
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
    // Passes on both kinds of emptiness: a malformed number stays malformed, and a missing or null
    // one becomes an empty inner value.
    if (!number || !*number)
        return number ? Optional<qint64>(std::optional<qint64>{}) : std::nullopt;
    const double whole = **number;
    // 2^63 itself is out of range; every double below it converts exactly.
    if (std::trunc(whole) != whole || whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        return std::nullopt;
    // Read again from the object, because a double holds whole numbers exactly only up to 2^53,
    // and using it could change the last digits of a larger one.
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
    const auto decoded = QByteArray::fromBase64Encoding(text->value().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Qt's decoder accepts missing padding, so the length is tested too: "QUI=" passes and "QUI"
    // does not. An empty text passes and gives empty data, which differs from a missing field.
    if (!decoded || (text->value().size() % 4) != 0)
        return std::nullopt;
    return std::optional<QByteArray>{decoded.decoded};
}

// Converts to UTC first, so the text ends in "Z" and date() can read it back. Fractions are cut,
// not rounded: 10:00:59.900 is written as 10:00:59.
QString formatDate(const QDateTime& date)
{
    QDateTime whole = date.toUTC();
    whole.setTime(QTime(whole.time().hour(), whole.time().minute(), whole.time().second()));
    return whole.toString(Qt::ISODate);
}

} // namespace JsonFields
