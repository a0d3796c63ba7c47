#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

/// The stored form of an item's source in "library.json": an object whose one
/// member is named by the case and holds the case's fields.
struct SourceRecord {
    enum class Kind { youtube, podcastEpisode, localFile };
    /// The member names of the cases, in the order of `Kind`.
    static constexpr std::array<const char*, 3> caseNames{"youtube", "podcastEpisode", "localFile"};

    Kind kind = Kind::localFile;
    QUrl url;                             // watchURL or pageURL
    QString videoID;                      // youtube
    QString showID;                       // podcastEpisode
    QString episodeID;                    // podcastEpisode
    std::optional<QByteArray> bookmark;   // localFile
    QString lastKnownPath;                // localFile

    bool operator==(const SourceRecord&) const = default;

    /// Calls `visit(key, field)` for every field of the record's case.
    template<typename Record, typename Visit>
    static void forEachField(Record& record, Visit&& visit)
    {
        switch (record.kind) {
        case Kind::youtube:
            visit("watchURL", record.url);
            visit("videoID", record.videoID);
            return;
        case Kind::podcastEpisode:
            visit("pageURL", record.url);
            visit("showID", record.showID);
            visit("episodeID", record.episodeID);
            return;
        case Kind::localFile:
            visit("lastKnownPath", record.lastKnownPath);
            visit("bookmark", record.bookmark);
            return;
        }
    }
};
