#pragma once

#include "library/ProcessingStep.h"

#include <QString>

#include <functional>
#include <optional>

/// What a step reports while it runs: the one progress value that the
/// downloads, the transcription and the summarisers hand to the pipeline,
/// always on the main thread. A report either moves the step's stage (its
/// fraction and status) or, with `partialText`, hands on text that grows.
struct ProcessingProgress {
    ProcessingStep step = ProcessingStep::download;
    /// Fraction of the step done, 0…1; none when the step cannot tell.
    std::optional<double> fraction;
    /// What the step is busy with ("Loading model…"); none for its plain work.
    std::optional<QString> status;
    /// The whole text so far: the window being transcribed, the summary as it
    /// streams. A report carrying it says nothing of the stage.
    std::optional<QString> partialText;

    static ProcessingProgress done(ProcessingStep step, double fraction) { return {step, fraction, {}, {}}; }
    static ProcessingProgress busy(ProcessingStep step, std::optional<QString> status)
    {
        return {step, std::nullopt, std::move(status), {}};
    }
    static ProcessingProgress partial(ProcessingStep step, QString text) { return {step, {}, {}, std::move(text)}; }

    bool operator==(const ProcessingProgress&) const = default;
};

using StepProgressHandler = std::function<void(const ProcessingProgress&)>;

/// Calls `handler` when there is one.
inline void report(const StepProgressHandler& handler, const ProcessingProgress& progress)
{
    if (handler)
        handler(progress);
}
