#pragma once

namespace whisper {

/// Sets how many threads OpenBLAS uses for the products that follow and puts
/// the previous number back when the scope ends. Large whole-window products
/// get every core while no other worker runs; products inside parallel
/// workers get one thread each, so the two never compete for cores.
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
