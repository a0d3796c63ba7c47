#include "library/VideoItemRecord.h"

#include "library/JsonFields.h"
#include "library/UuidText.h"

#include <cmath>

namespace {

void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

QJsonObject VideoItemRecord::toJson() const
{
    QJsonObject object{
        {"id", UuidText::upper(id)},
        {"source", source.toJson()},
        {"title", title},
        {"addedAt", JsonFields::formatDate(addedAt)},
        {"thumbnail", thumbnail.toJson()},
    };
    if (durationSeconds && std::isfinite(*durationSeconds))
        object.insert("durationSeconds", *durationSeconds);
    insertIfPresent(object, "detectedLanguage", detectedLanguage);
    insertIfPresent(object, "transcriptionStats", transcriptionStats);
    insertIfPresent(object, "whisperModel", whisperModel);
    insertIfPresent(object, "summaryProvider", summaryProvider);
    insertIfPresent(object, "summaryModel", summaryModel);
    if (isStarred)
        object.insert("isStarred", *isStarred);
    insertIfPresent(object, "audioPath", audioPath);
    return object;
}

std::optional<VideoItemRecord> VideoItemRecord::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();

    const auto id = JsonFields::uuid(object, "id");
    const auto source = SourceRecord::fromJson(object.value("source"));
    const auto title = JsonFields::string(object, "title");
    const auto addedAt = JsonFields::date(object, "addedAt");
    const auto thumbnail = ThumbnailRecord::fromJson(object.value("thumbnail"));
    if (!id || !source || !title || !addedAt || !thumbnail)
        return std::nullopt;

    const auto durationSeconds = JsonFields::optionalDouble(object, "durationSeconds");
    const auto detectedLanguage = JsonFields::optionalString(object, "detectedLanguage");
    const auto transcriptionStats = JsonFields::optionalString(object, "transcriptionStats");
    const auto whisperModel = JsonFields::optionalString(object, "whisperModel");
    const auto summaryProvider = JsonFields::optionalString(object, "summaryProvider");
    const auto summaryModel = JsonFields::optionalString(object, "summaryModel");
    const auto isStarred = JsonFields::optionalBool(object, "isStarred");
    const auto audioPath = JsonFields::optionalString(object, "audioPath");
    if (!durationSeconds || !detectedLanguage || !transcriptionStats || !whisperModel || !summaryProvider
        || !summaryModel || !isStarred || !audioPath)
        return std::nullopt;

    return VideoItemRecord{*id, *source, *title, *addedAt, *durationSeconds, *thumbnail, *detectedLanguage,
                           *transcriptionStats, *whisperModel, *summaryProvider, *summaryModel, *isStarred,
                           *audioPath};
}
