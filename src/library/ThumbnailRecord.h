#pragma once

#include <QJsonObject>
#include <QUrl>

#include <optional>

/// The stored form of an item's thumbnail: none, a web image, or "thumb.png"
/// in the item's folder.
struct ThumbnailRecord {
    enum class Kind { none, remote, generated };

    Kind kind = Kind::none;
    QUrl url; // remote

    bool operator==(const ThumbnailRecord&) const = default;

    QJsonObject toJson() const;
    static std::optional<ThumbnailRecord> fromJson(const QJsonValue& value);
};
