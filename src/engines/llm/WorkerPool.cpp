#include "engines/llm/WorkerPool.h"

#include <chrono>
#include <immintrin.h>

namespace llm {

WorkerPool::WorkerPool(int threads)
{
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_generation.fetch_add(1);
    }
    m_wake.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

void WorkerPool::runErased(size_t count, void* context, Call call)
{
    if (count == 0)
        return;
    if (m_workers.empty() || count == 1) {
        for (size_t i = 0; i < count; ++i)
            call(context, i);
        return;
    }
    Loop loop{count, context, call};
    m_loop.store(&loop);
    {
        std::lock_guard lock(m_mutex);
        m_generation.fetch_add(1);
    }
    m_wake.notify_all();
    work(loop);
    waitUntil([&] { return loop.done.load(std::memory_order_acquire) >= count; });
    m_loop.store(nullptr);
    waitUntil([&] { return m_entered.load() == 0; });
    if (loop.error)
        std::rethrow_exception(loop.error);
}

template <typename Condition>
void WorkerPool::waitUntil(Condition done)
{
    // Spin briefly (the other threads are finishing their last items), then
    // give the core away: on a busy machine a worker may be waiting for it.
    for (int spins = 0; !done(); ++spins) {
        if (spins < 2000)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}

void WorkerPool::work(Loop& loop)
{
    for (;;) {
        const size_t i = loop.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= loop.count)
            return;
        try {
            loop.call(loop.context, i);
        } catch (...) {
            std::lock_guard lock(loop.errorMutex);
            if (!loop.error)
                loop.error = std::current_exception();
        }
        loop.done.fetch_add(1, std::memory_order_release);
    }
}

void WorkerPool::workerLoop()
{
    unsigned seen = m_generation.load();
    for (;;) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        int spins = 0;
        while (m_generation.load(std::memory_order_acquire) == seen) {
            _mm_pause();
            if (++spins % 64 == 0 && std::chrono::steady_clock::now() > until) {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || m_generation.load() != seen; });
                break;
            }
        }
        {
            // Read the generation with the stop flag, so a stop is never taken for a loop.
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            seen = m_generation.load();
        }
        m_entered.fetch_add(1);
        if (Loop* loop = m_loop.load())
            work(*loop);
        m_entered.fetch_sub(1);
    }
}

} // namespace llm
