#pragma once

#include "library/items/VideoItemSource.h"

#include <QString>

#include <optional>

/// A link the library can add, read from pasted, typed or dropped text: a
/// YouTube video or a podcast episode. Pure; any thread.
struct MediaLink {
    enum class Kind { youtube, podcastEpisode };

    Kind kind;
    VideoItemSource source;
    /// The link as the new item's title until its own title is known.
    QString title;

    /// The text as a YouTube link, else as a podcast episode link, else none.
    static std::optional<MediaLink> parse(const QString& text);
};
