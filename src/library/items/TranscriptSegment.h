#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

/// One timed piece of a transcript, in seconds from the start of the media.
struct TranscriptSegment {
    double start = 0;
    double end = 0;
    QString text;

    bool operator==(const TranscriptSegment&) const = default;

    /// {"start", "end", "text"}; a time that is not finite is written as 0.
    QJsonObject toJson() const;
    /// Needs all three keys with the right types; other keys are ignored.
    static std::optional<TranscriptSegment> fromJson(const QJsonValue& value);

    static QJsonArray toJsonArray(const QList<TranscriptSegment>& segments);
    /// Nothing unless the value is an array whose every element decodes.
    static std::optional<QList<TranscriptSegment>> listFromJson(const QJsonValue& value);
};

Q_DECLARE_METATYPE(TranscriptSegment)
