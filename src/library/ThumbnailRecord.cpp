/*
 * Converts a thumbnail record to a JSON case and back, where only the remote case carries data,
 * its URL. An unknown case or an unreadable URL gives nothing, not Kind::none.
 */
#include "library/ThumbnailRecord.h"

#include "library/JsonCase.h"
#include "library/JsonFields.h"

QJsonObject ThumbnailRecord::toJson() const
{
    switch (kind) {
    case Kind::none:
        return JsonCase::write("none", {});
    case Kind::remote:
        return JsonCase::write("remote", {{"_0", url.toString(QUrl::FullyEncoded)}});
    case Kind::generated:
        return JsonCase::write("generated", {});
    }
    return {};
}

std::optional<ThumbnailRecord> ThumbnailRecord::fromJson(const QJsonValue& value)
{
    const auto found = JsonCase::read(value, {"none", "remote", "generated"});
    if (!found)
        return std::nullopt;
    const auto& [name, fields] = *found;
    if (name == "none")
        return ThumbnailRecord{Kind::none, {}};
    if (name == "generated")
        return ThumbnailRecord{Kind::generated, {}};
    // Only "remote" is left here; the key must match the one toJson writes.
    const auto url = JsonFields::url(fields, "_0");
    if (!url)
        return std::nullopt;
    return ThumbnailRecord{Kind::remote, *url};
}
