#include "library/items/StreamedTextThrottle.h"

StreamedTextThrottle::StreamedTextThrottle(std::chrono::milliseconds interval, Clock clock)
    : m_interval(interval)
    , m_clock(std::move(clock))
{
}

bool StreamedTextThrottle::admit()
{
    const auto now = m_clock();
    // A refused text leaves the last shown time alone, so a steady stream cannot postpone its next
    // showing. With 250 ms, a text after exactly 250 is dropped and one after 251 passes.
    if (m_lastShown && now - *m_lastShown <= m_interval)
        return false;
    m_lastShown = now;
    return true;
}
