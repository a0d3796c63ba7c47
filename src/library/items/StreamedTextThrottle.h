#pragma once

#include <chrono>
#include <functional>
#include <optional>

/// Lets text that streams in reach its observers at most once per interval,
/// the first text at once: they see a few changes a second, not one per
/// piece. A text that comes sooner is dropped; the whole text is set apart.
class StreamedTextThrottle
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit StreamedTextThrottle(std::chrono::milliseconds interval = std::chrono::milliseconds(250),
                                  Clock clock = std::chrono::steady_clock::now);

    /// True when a text arriving now is to be shown: more than the interval
    /// has passed since the last one shown, or none was. It then counts as shown.
    bool admit();
    /// The next text is shown at once.
    void reset() { m_lastShown.reset(); }

private:
    std::chrono::milliseconds m_interval;
    Clock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_lastShown;
};
