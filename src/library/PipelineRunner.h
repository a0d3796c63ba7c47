#pragma once

#include "library/PipelineStart.h"

#include <QCoroTask>

#include <memory>
#include <stop_token>

class VideoItem;
class VideoLibrary;

/// Runs one item through processing: download, transcription, summary.
/// The library starts every run through its one runner, which owns the
/// services that the steps use. A run reports through the item's fields and
/// ends quietly when `token` is cancelled.
class PipelineRunner
{
public:
    virtual ~PipelineRunner() = default;

    virtual QCoro::Task<> run(VideoLibrary& library, std::shared_ptr<VideoItem> item, PipelineStart start,
                              std::stop_token token) = 0;
};
