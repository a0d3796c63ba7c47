#pragma once

#include <QString>

#include <functional>
#include <optional>

/// How far a piece of work has come, as a service reports it: a fraction of
/// the work, or what it is busy with. It names no step of anyone's; the
/// caller that runs the work knows which step it is and says so.
/// Reports arrive on the main thread.
struct WorkProgress {
    /// Fraction of the work done, 0…1; none when the work cannot tell.
    std::optional<double> fraction;
    /// What the work is busy with ("Loading model…"); none for its plain work.
    std::optional<QString> status;

    /// `fraction` of the work is done.
    static WorkProgress at(double fraction) { return {fraction, {}}; }
    /// Busy with `status`, no fraction to tell.
    static WorkProgress busy(std::optional<QString> status) { return {std::nullopt, std::move(status)}; }

    bool operator==(const WorkProgress&) const = default;
};

using ProgressHandler = std::function<void(const WorkProgress&)>;

/// Receives the whole text so far of work that writes text as it goes (the
/// window being transcribed, a summary as it streams); main thread.
using TextSink = std::function<void(const QString& textSoFar)>;

/// Calls `handler` when there is one.
inline void report(const ProgressHandler& handler, const WorkProgress& progress)
{
    if (handler)
        handler(progress);
}

/// Calls `sink` when there is one.
inline void report(const TextSink& sink, const QString& textSoFar)
{
    if (sink)
        sink(textSoFar);
}
