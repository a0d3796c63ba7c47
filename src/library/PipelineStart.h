#pragma once

/// The first step of an item's processing run.
enum class PipelineStart {
    download,   ///< fetch the media (or captions), then transcribe and summarise
    transcribe, ///< transcribe the item's audio, then summarise
    summarize,  ///< summarise the existing transcript
};
