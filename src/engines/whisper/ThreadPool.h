#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace whisper {

/// A fixed set of worker threads that run the indices of one parallel loop at
/// a time. The calling thread works too, so a pool of size n uses n threads.
/// An idle worker watches for the next loop for a few tens of microseconds
/// (a decoding step starts many short loops in a row), then sleeps on a
/// condition variable.
class ThreadPool
{
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(m_workers.size()) + 1; }

    /// Runs task(i) for every i in [0, count) and returns when all have run.
    /// The first exception a task throws is rethrown here after the loop ends.
    /// One loop at a time: do not call from inside a task.
    void parallelFor(size_t count, const std::function<void(size_t)>& task);

    /// The number of threads the machine runs at once (at least 1).
    static int hardwareThreads();

private:
    void workerLoop();
    void runIndices();

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(size_t)>* m_task = nullptr;
    size_t m_count = 0;
    size_t m_next = 0;
    size_t m_finished = 0;
    int m_busyWorkers = 0;
    unsigned m_generation = 0;
    std::atomic<unsigned> m_published{0}; // m_generation, readable without the lock
    bool m_stopping = false;
    std::exception_ptr m_error;
};

} // namespace whisper
