/*
 * Converts transcript segments to and from JSON, one at a time or as a whole list. The list
 * functions go through the single-segment ones, so both share one format and one set of type
 * checks.
 */
#include "library/items/TranscriptSegment.h"

#include <cmath>

namespace {
double finiteOrZero(double value)
{
    // JSON has no form for NaN or infinity: Qt writes them as null, which `fromJson` would refuse
    // on reading, and the whole list with it.
    return std::isfinite(value) ? value : 0.0;
}
} // namespace

QJsonObject TranscriptSegment::toJson() const
{
    return QJsonObject{
        {"start", finiteOrZero(start)},
        {"end", finiteOrZero(end)},
        {"text", text},
    };
}

std::optional<TranscriptSegment> TranscriptSegment::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue start = object.value("start");
    const QJsonValue end = object.value("end");
    const QJsonValue text = object.value("text");
    if (!start.isDouble() || !end.isDouble() || !text.isString())
        return std::nullopt;
    return TranscriptSegment{start.toDouble(), end.toDouble(), text.toString()};
}

QJsonArray TranscriptSegment::toJsonArray(const QList<TranscriptSegment>& segments)
{
    QJsonArray array;
    for (const TranscriptSegment& segment : segments)
        array.append(segment.toJson());
    return array;
}

std::optional<QList<TranscriptSegment>> TranscriptSegment::listFromJson(const QJsonValue& value)
{
    // An empty array passes and gives an empty list, which callers can tell apart from the nullopt
    // of a value that does not decode.
    if (!value.isArray())
        return std::nullopt;
    QList<TranscriptSegment> segments;
    for (const QJsonValue& element : value.toArray()) {
        auto segment = fromJson(element);
        if (!segment)
            return std::nullopt;
        segments.append(*segment);
    }
    return segments;
}
