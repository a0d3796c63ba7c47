#pragma once

#include <QString>

#include <chrono>

// How limits in time are worded to the user, wherever a wait ends for one:
// a reply's deadline, a child process's silence.
namespace DurationText {
/// "0.3 seconds", "5 minutes", "2 hours", "1 hour 30 minutes".
QString of(std::chrono::milliseconds duration);
} // namespace DurationText
