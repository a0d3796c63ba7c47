#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

/// The stored form of an item's source in "library.json".
struct SourceRecord {
    enum class Kind { youtube, podcastEpisode, localFile };

    Kind kind = Kind::localFile;
    QUrl url;                             // watchURL or pageURL
    QString videoID;                      // youtube
    QString showID;                       // podcastEpisode
    QString episodeID;                    // podcastEpisode
    std::optional<QByteArray> bookmark;   // localFile
    QString lastKnownPath;                // localFile

    bool operator==(const SourceRecord&) const = default;

    QJsonObject toJson() const;
    static std::optional<SourceRecord> fromJson(const QJsonValue& value);
};
