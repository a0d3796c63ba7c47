/*
 * Turns an item's source into a JSON object for one named case, and back. toJson picks the case by
 * `kind` and writes just the fields of that kind; fromJson finds the case name first, then gives
 * nothing unless the fields that case needs can be read. Names and keys are spelled out in both
 * methods and must agree, or saved records can no longer be read.
 */
#include "library/SourceRecord.h"

#include "library/JsonCase.h"
#include "library/JsonFields.h"

QJsonObject SourceRecord::toJson() const
{
    switch (kind) {
    case Kind::youtube:
        return JsonCase::write("youtube", {{"watchURL", url.toString(QUrl::FullyEncoded)}, {"videoID", videoID}});
    case Kind::podcastEpisode:
        return JsonCase::write("podcastEpisode", {{"pageURL", url.toString(QUrl::FullyEncoded)},
                                                  {"showID", showID},
                                                  {"episodeID", episodeID}});
    case Kind::localFile: {
        QJsonObject fields{{"lastKnownPath", lastKnownPath}};
        // Base64 because JSON text cannot hold raw bytes; without a bookmark the key is left out.
        if (bookmark)
            fields.insert("bookmark", QString::fromLatin1(bookmark->toBase64()));
        return JsonCase::write("localFile", fields);
    }
    }
    return {};
}

std::optional<SourceRecord> SourceRecord::fromJson(const QJsonValue& value)
{
    const auto found = JsonCase::read(value, {"youtube", "podcastEpisode", "localFile"});
    if (!found)
        return std::nullopt;
    const auto& [name, fields] = *found;
    // Fields of the other kinds keep their defaults, which operator== compares too.
    SourceRecord record;
    if (name == "youtube") {
        const auto watchURL = JsonFields::url(fields, "watchURL");
        const auto videoID = JsonFields::string(fields, "videoID");
        if (!watchURL || !videoID)
            return std::nullopt;
        record.kind = Kind::youtube;
        record.url = *watchURL;
        record.videoID = *videoID;
        return record;
    }
    if (name == "podcastEpisode") {
        const auto pageURL = JsonFields::url(fields, "pageURL");
        const auto showID = JsonFields::string(fields, "showID");
        const auto episodeID = JsonFields::string(fields, "episodeID");
        if (!pageURL || !showID || !episodeID)
            return std::nullopt;
        record.kind = Kind::podcastEpisode;
        record.url = *pageURL;
        record.showID = *showID;
        record.episodeID = *episodeID;
        return record;
    }
    // Only "localFile" is left here; a name added to the list above needs its own branch before
    // this point.
    const auto lastKnownPath = JsonFields::string(fields, "lastKnownPath");
    const auto bookmark = JsonFields::optionalData(fields, "bookmark");
    if (!lastKnownPath || !bookmark)
        return std::nullopt;
    record.kind = Kind::localFile;
    record.lastKnownPath = *lastKnownPath;
    record.bookmark = *bookmark;
    return record;
}
