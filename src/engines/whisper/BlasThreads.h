#pragma once

namespace whisper {

/// Sets how many threads OpenBLAS uses for the products that follow and puts
/// the previous number back when the scope ends. The engine runs OpenBLAS on
/// one thread and parallelises over its own pool instead (whole-window
/// products by blocks of rows, attention by heads): one level of parallelism
/// per stage, and no OpenBLAS worker spinning against the pool.
class BlasThreads
{
public:
    explicit BlasThreads(int threads);
    /// For the whole process: OpenBLAS on one thread, and the workers it
    /// started as it was loaded ended. Each would spin for about a tenth of a
    /// second before it sleeps, taking cores from the application's start;
    /// none is started again while no scope asks for more than one thread.
    /// Call once, first thing in main().
    static void keepProcessSingleThreaded();
    ~BlasThreads();
    BlasThreads(const BlasThreads&) = delete;
    BlasThreads& operator=(const BlasThreads&) = delete;

private:
    int m_previous;
};

} // namespace whisper
