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
    ~BlasThreads();
    BlasThreads(const BlasThreads&) = delete;
    BlasThreads& operator=(const BlasThreads&) = delete;

private:
    int m_previous;
};

} // namespace whisper
