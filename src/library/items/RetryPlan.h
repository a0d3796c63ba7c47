#pragma once

#include "library/items/PipelineStart.h"

#include <QString>

#include <optional>

class VideoItem;

/// What Retry does with a failed item, decided in this one place: the
/// library's retry takes this start, the failure view names its button after
/// it, and the message of an item whose summary did not finish says it.
class RetryPlan
{
public:
    /// Where Retry starts the failed `item`: the summary again when it failed
    /// there and has a transcript to summarise (one not read yet counts), else
    /// its audio when the file is there, else the download of a remote
    /// source. None for a local file that is gone.
    static std::optional<PipelineStart> start(const VideoItem& item);

    /// The message of an item whose transcript is saved and whose summary is
    /// not, saying what Retry will do with it.
    static QString unfinishedSummaryMessage(const VideoItem& item);

    /// What Retry of a local file that is gone sets as its failure.
    static QString fileGoneMessage();

private:
    static std::optional<PipelineStart> start(const VideoItem& item, ProcessingStep failedStep);
};
