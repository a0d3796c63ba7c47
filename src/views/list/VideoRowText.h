#pragma once

#include "library/items/VideoItemStage.h"

#include <QString>

#include <optional>

class VideoItem;

/// The words an item row shows.
namespace VideoRowText {

/// The status line under the stage bar; none for `ready` and `fileMissing`.
std::optional<QString> status(const VideoItemStage& stage);
/// "Now" while processing, else the relative date added.
QString date(const VideoItem& item);
/// The whole percentage of a fraction, truncated toward zero; 0 when not a number.
int wholePercent(double fraction);
/// The duration badge; none while the duration is unknown or not a number.
std::optional<QString> duration(const VideoItem& item);
/// A local file's extension in capitals (empty without one); none for other sources.
std::optional<QString> extension(const VideoItem& item);
/// The note that takes the stage bar's place when a local file has gone.
QString missingNote();

} // namespace VideoRowText
