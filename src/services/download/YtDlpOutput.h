#pragma once

#include "library/settings/YtDlpChannel.h"
#include "services/download/YtDlpUpdateOutcome.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

/// Reading what yt-dlp prints. Pure functions of the printed text.
namespace YtDlpOutput {

/// The four values printed by "--print title/duration/thumbnail/id".
struct Metadata {
    std::optional<QString> title;
    std::optional<double> durationSeconds;
    std::optional<QUrl> thumbnailURL;
    std::optional<QString> id;

    bool operator==(const Metadata&) const = default;
};

/// `text` cut at "\n", without empty lines.
QStringList nonEmptyLines(const QString& text);

/// The fraction done of a "[download]  45.3% of ..." line (0.453), from
/// either stream; none for any other line. Not clamped.
std::optional<double> progressFraction(const QString& line);

/// The first four lines that are neither empty nor begin with "[" are title,
/// duration, thumbnail and id, in that order; with fewer than four such lines
/// all four are absent. yt-dlp's "NA" (and a duration that is not wholly a
/// finite number, or a thumbnail that is not an http address) counts as absent.
Metadata parseMetadata(const QStringList& lines);

/// What a failed run reports: the last three non-empty lines of its standard
/// error joined with "\n", or "exit code " and the status when there are none.
QString failureDetail(const QString& standardError, int status);

/// The channel of the last "<channel>@<version>" mention in `output` whose
/// version is exactly `version`; none without such a mention.
std::optional<YtDlpChannel> mentionedChannel(const QString& output, const QString& version);

/// The settings window's line for a finished "--update-to" run.
YtDlpUpdateOutcome updateOutcome(int status, const QString& standardOutput, const QString& standardError);

} // namespace YtDlpOutput
