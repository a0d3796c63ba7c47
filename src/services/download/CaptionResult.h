#pragma once

#include "library/items/TranscriptSegment.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

/// A video's captions turned into transcript segments, with what yt-dlp
/// printed about the video while it fetched them.
struct CaptionResult {
    /// Never empty.
    QList<TranscriptSegment> segments;
    /// The primary language subtag of the caption track ("en" for en-US).
    std::optional<QString> languageCode;
    std::optional<QString> title;
    std::optional<double> durationSeconds;
    std::optional<QUrl> thumbnailURL;

    bool operator==(const CaptionResult&) const = default;
};
