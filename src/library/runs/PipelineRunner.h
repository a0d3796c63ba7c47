#pragma once

#include "library/items/PipelineStart.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

class LibraryStore;
class VideoItem;

/// Runs one item through processing: download, transcription, summary.
/// The library starts every run through its one runner, which owns the
/// services that the steps use. A run reports through the item's fields,
/// writes the item's files into `store` (which outlives the run), calls
/// `saveManifest` when the item's stored fields should reach the manifest,
/// and ends quietly when `token` is cancelled. It never sees the library
/// itself.
class PipelineRunner
{
public:
    /// Writes the manifest from the library's persisted items.
    using SaveManifest = std::function<void()>;

    virtual ~PipelineRunner() = default;

    virtual QCoro::Task<> run(LibraryStore& store, SaveManifest saveManifest, std::shared_ptr<VideoItem> item,
                              PipelineStart start, std::stop_token token) = 0;
};
