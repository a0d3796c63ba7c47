/*
 * Picks a caption file by the language tag in its name and turns its JSON events into transcript
 * segments. Reading is strict about types and lenient about absence: the field helpers return none
 * for a missing key but throw Malformed for a wrong type, and segmentsFromJSON3 turns that throw
 * into an empty list. Callers therefore get an empty list for unusable contents, not an exception.
 */
#include "services/download/CaptionFile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// The file does not have the shape of the format.
struct Malformed {};

// A key that is missing or null is absent; any other type than the wanted
// one makes the whole file unusable.
bool isAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

std::optional<qint64> integerField(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isDouble())
        throw Malformed();
    const double number = value.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The largest qint64 has no exact double, so the upper bound is 2^63 itself and excluded;
    // -2^63 is exact and fits, so it is allowed. Fractions such as 1.5 are refused too.
    if (!std::isfinite(number) || std::floor(number) != number || number < -limit || number >= limit)
        throw Malformed();
    return static_cast<qint64>(number);
}

std::optional<QJsonArray> arrayField(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isArray())
        throw Malformed();
    return value.toArray();
}

QJsonObject objectElement(const QJsonValue& value)
{
    if (!value.isObject())
        throw Malformed();
    return value.toObject();
}

QString runsText(const QJsonArray& runs)
{
    QString text;
    for (const QJsonValue& element : runs) {
        const QJsonValue utf8 = objectElement(element).value(QLatin1String("utf8"));
        // A run without text adds nothing, and the runs around it are still joined.
        if (isAbsent(utf8))
            continue;
        if (!utf8.isString())
            throw Malformed();
        text += utf8.toString();
    }
    return text;
}

std::optional<TranscriptSegment> segmentOf(const QJsonObject& event)
{
    // All three fields are read before the event can be skipped, so a wrong type fails the file
    // even in an event that would give no segment.
    const std::optional<qint64> startMs = integerField(event, "tStartMs");
    const std::optional<qint64> durationMs = integerField(event, "dDurMs");
    const std::optional<QJsonArray> runs = arrayField(event, "segs");
    // The runs are read (and checked) even when the event is skipped.
    const QString text = runs ? runsText(*runs).replace(u'\n', u' ').trimmed() : QString();
    if (!startMs || !runs || text.isEmpty())
        return std::nullopt;
    const double start = double(*startMs) / 1000;
    // Milliseconds become seconds: a start of 1500 and a duration of 2000 give 1.5 to 3.5. Without
    // a duration the segment ends where it starts.
    const double end = start + double(durationMs.value_or(0)) / 1000;
    return TranscriptSegment{start, end, text};
}

} // namespace

namespace CaptionFile {

QString languageTag(const QString& fileName)
{
    const QString withoutLastExtension = QFileInfo(fileName).completeBaseName();
    const qsizetype dot = withoutLastExtension.lastIndexOf(u'.');
    // No dot gives -1 and a leading dot gives 0; in both cases there is no name before a tag, so
    // there is no tag.
    if (dot <= 0)
        return {};
    return withoutLastExtension.mid(dot + 1);
}

std::optional<QString> languageCode(const QString& fileName)
{
    const QString tag = languageTag(fileName);
    if (tag.isEmpty())
        return std::nullopt;
    return tag.section(u'-', 0, 0);
}

int captionRank(const QString& fileName)
{
    const QString tag = languageTag(fileName);
    if (tag == QLatin1String("en"))
        return 0;
    if (tag == QLatin1String("en-orig"))
        return 2;
    // A file without a tag lands here too, between "en" and "en-orig".
    return 1;
}

QStringList ranked(QStringList fileNames)
{
    std::stable_sort(fileNames.begin(), fileNames.end(),
                     [](const QString& a, const QString& b) { return captionRank(a) < captionRank(b); });
    return fileNames;
}

QList<TranscriptSegment> segmentsFromJSON3(const QByteArray& contents)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(contents, &parseError);
    // Valid JSON whose top level is an array is refused as well, since the events are looked up by
    // key.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {};
    QList<TranscriptSegment> segments;
    try {
        const std::optional<QJsonArray> events = arrayField(document.object(), "events");
        if (!events)
            return {};
        for (const QJsonValue& element : *events) {
            if (std::optional<TranscriptSegment> segment = segmentOf(objectElement(element)))
                segments.append(*segment);
        }
    } catch (const Malformed&) {
        // Segments already gathered are dropped, so one malformed event near the end empties the
        // whole result.
        return {};
    }
    return segments;
}

} // namespace CaptionFile
