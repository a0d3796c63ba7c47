/*
 * Turns an item's stage, dates, duration and source into the strings of its row. The functions
 * keep no state, and an absent optional means the row has nothing to show there, which differs
 * from an empty string.
 */
#include "views/list/VideoRowText.h"

#include "library/items/VideoItem.h"
#include "library/text/TimeFormatting.h"
#include "views/widgets/FiniteValue.h"

#include <QFileInfo>

#include <cmath>

namespace VideoRowText {

int wholePercent(double fraction)
{
    // A hair of tolerance keeps 0.29 at 29 although 0.29 * 100 is 28.999…
    return static_cast<int>(std::trunc(finiteOr(fraction, 0.0) * 100 + 1e-9));
}

// A stage's own detail replaces the whole default line, percentage included; a failure names the
// step that failed and ignores the detail.
std::optional<QString> status(const VideoItemStage& stage)
{
    using Kind = VideoItemStage::Kind;
    switch (stage.kind()) {
    case Kind::downloading:
        return stage.detail().value_or(QStringLiteral("Downloading — %1%").arg(wholePercent(stage.progress())));
    case Kind::transcribing:
        return stage.detail().value_or(QStringLiteral("Transcribing — %1%").arg(wholePercent(stage.progress())));
    case Kind::summarizing:
        return stage.detail().value_or(QStringLiteral("Summarizing…"));
    case Kind::failed:
        return displayName(stage.failedStep()) + QStringLiteral(" failed");
    case Kind::ready:
    case Kind::fileMissing:
        break;
    }
    return std::nullopt;
}

QString date(const VideoItem& item)
{
    return item.stage().isTerminal() ? TimeFormatting::relativeDate(item.addedAt()) : QStringLiteral("Now");
}

// An infinite duration is dropped as well, before it can reach the clock formatting.
std::optional<QString> duration(const VideoItem& item)
{
    const std::optional<double> seconds = finiteOrNone(item.durationSeconds());
    return seconds ? std::optional(TimeFormatting::clock(*seconds)) : std::nullopt;
}

std::optional<QString> extension(const VideoItem& item)
{
    if (item.source().kind() != VideoItemSource::Kind::localFile)
        return std::nullopt;
    // suffix() takes what follows the last dot, so "talk.final.mp4" gives "MP4".
    return QFileInfo(item.source().fileURL().toLocalFile()).suffix().toUpper();
}

QString missingNote()
{
    return QStringLiteral("File moved or deleted");
}

} // namespace VideoRowText
