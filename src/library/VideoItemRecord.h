#pragma once

#include "library/SourceRecord.h"
#include "library/ThumbnailRecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

/// The stored form of one library item in "library.json". Absent optionals
/// are left out of the object, never written as null.
struct VideoItemRecord {
    QUuid id;
    SourceRecord source;
    QString title;
    QDateTime addedAt;
    std::optional<double> durationSeconds;
    ThumbnailRecord thumbnail;
    std::optional<QString> detectedLanguage;
    std::optional<QString> transcriptionStats;
    std::optional<QString> whisperModel;
    std::optional<QString> summaryProvider;
    std::optional<QString> summaryModel;
    std::optional<bool> isStarred;
    std::optional<QString> audioPath;

    bool operator==(const VideoItemRecord&) const = default;

    /// A duration that is not finite is left out rather than failing the write.
    QJsonObject toJson() const;
    /// Nothing when a required member is missing or any member has the wrong type.
    static std::optional<VideoItemRecord> fromJson(const QJsonValue& value);
};
