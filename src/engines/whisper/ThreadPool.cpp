/*
 * Shares a loop's indices between the workers and the calling thread. parallelFor sets the task
 * and counters under m_mutex and raises m_generation, by which workerLoop recognises a new loop;
 * workers and caller then claim indices in runIndices until none remain. m_published only ends a
 * worker's brief spin early; the decision to join is made under the lock.
 */
#include "engines/whisper/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace whisper {

ThreadPool::ThreadPool(int threads)
{
    for (int i = 1; i < std::max(1, threads); ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    {
        // Set under the lock so that a worker cannot test the flag, miss the notification and
        // sleep on, which would hang the join.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

int ThreadPool::hardwareThreads()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void ThreadPool::parallelFor(size_t count, const std::function<void(size_t)>& task)
{
    if (count == 0)
        return;
    if (count == 1 || m_workers.empty()) {
        for (size_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_task = &task;
        m_count = count;
        m_next = 0;
        m_finished = 0;
        m_error = nullptr;
        ++m_generation;
        m_published.store(m_generation, std::memory_order_release);
    }
    m_wake.notify_all();
    runIndices();
    std::unique_lock lock(m_mutex);
    // Waiting for busy workers too ensures that none is still in runIndices when the next loop
    // resets the counters.
    m_done.wait(lock, [this] { return m_finished == m_count && m_busyWorkers == 0; });
    m_task = nullptr;
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}

void ThreadPool::runIndices()
{
    std::unique_lock lock(m_mutex);
    while (m_task && m_next < m_count) {
        const size_t index = m_next++;
        const auto* task = m_task;
        lock.unlock();
        try {
            (*task)(index);
        } catch (...) {
            // A failed index still counts as finished below; otherwise the wait in parallelFor
            // would not end.
            std::lock_guard errorLock(m_mutex);
            if (!m_error)
                m_error = std::current_exception();
        }
        lock.lock();
        ++m_finished;
    }
}

void ThreadPool::workerLoop()
{
    unsigned seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_stopping && m_generation == seen) {
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (m_published.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lock.lock();
        }
        // m_task is null once a loop has ended, so a worker that wakes too late sleeps on instead
        // of joining it.
        m_wake.wait(lock, [&] { return m_stopping || (m_generation != seen && m_task); });
        if (m_stopping)
            return;
        seen = m_generation;
        ++m_busyWorkers;
        lock.unlock();
        runIndices();
        lock.lock();
        --m_busyWorkers;
        if (m_finished == m_count && m_busyWorkers == 0)
            m_done.notify_all();
    }
}

} // namespace whisper
