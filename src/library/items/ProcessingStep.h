#pragma once

#include <QString>

/// One step of an item's processing, in the order the pipeline runs them.
enum class ProcessingStep {
    download,   ///< fetch the media (or captions)
    transcribe, ///< transcribe the item's audio
    summarize,  ///< summarise the transcript
};

/// The step's name as the windows show it ("Download", "Transcribe", "Summarize").
QString displayName(ProcessingStep step);
