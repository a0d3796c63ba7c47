#pragma once

#include "library/folder/RunFolder.h"
#include "library/items/PipelineStart.h"

#include <QCoroTask>

#include <memory>
#include <stop_token>

class VideoItem;

/// Runs one item through processing: download, transcription, summary.
/// The library starts every run through its one runner, which owns the
/// services that the steps use. A run reports through the item's fields,
/// writes the item's files and saves the manifest through `folder` (the
/// folder the run started with, which it keeps), and ends quietly when
/// `token` is cancelled. It never sees the library itself.
class PipelineRunner
{
public:
    virtual ~PipelineRunner() = default;

    virtual QCoro::Task<> run(RunFolder folder, std::shared_ptr<VideoItem> item, PipelineStart start,
                              std::stop_token token) = 0;
};
