/*
 * Decodes the body of a catalogue lookup and picks one episode out of it. Decoding is all or
 * nothing: a single result that is not an object, or one field of the wrong type, rejects the
 * whole reply, while an empty `results` array decodes to a response in which no episode is found.
 */
#include "services/podcast/PodcastLookupResponse.h"

#include "library/folder/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


namespace {

using JsonFields::Optional;

// Keeps the inner value of a read; a read of the wrong type marks the reply bad.
template<typename T>
std::optional<T> kept(const Optional<T>& read, bool& ok)
{
    // The outer optional is empty for a wrong type, the inner one for an absent or null key. `ok`
    // is only ever cleared here, so one bad field outlasts the good ones read after it.
    if (!read) {
        ok = false;
        return std::nullopt;
    }
    return *read;
}

} // namespace

std::optional<PodcastLookupResponse> PodcastLookupResponse::decode(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue results = document.object().value(QStringLiteral("results"));
    if (!results.isArray())
        return std::nullopt;
    PodcastLookupResponse response;
    for (const QJsonValue& value : results.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        bool ok = true;
        // The values are matched to the fields by position, so this order must follow the
        // declaration order of `Result`.
        Result result{kept(JsonFields::optionalString(object, QStringLiteral("wrapperType")), ok),
                      kept(JsonFields::optionalInteger(object, QStringLiteral("trackId")), ok),
                      kept(JsonFields::optionalString(object, QStringLiteral("trackName")), ok),
                      kept(JsonFields::optionalString(object, QStringLiteral("episodeUrl")), ok),
                      kept(JsonFields::optionalDouble(object, QStringLiteral("trackTimeMillis")), ok),
                      kept(JsonFields::optionalString(object, QStringLiteral("artworkUrl600")), ok)};
        if (!ok)
            return std::nullopt;
        response.results.push_back(std::move(result));
    }
    return response;
}

const PodcastLookupResponse::Result* PodcastLookupResponse::episode(const QString& episodeID) const
{
    for (const Result& result : results) {
        // The ids are compared as text: trackId 123 matches "123" but not "0123". The pointer
        // returned leads into `results` and is good only while the response lives unchanged.
        if (result.wrapperType == QStringLiteral("podcastEpisode") && result.trackId
            && QString::number(*result.trackId) == episodeID)
            return &result;
    }
    return nullptr;
}
