#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace llm {

/// Threads that share out the items of one loop at a time, the calling thread
/// included. Items are handed out through an atomic counter, so uneven items
/// balance themselves. Between loops a worker spins for a short while (a token
/// runs a few hundred short loops in a row) and then sleeps.
///
/// One loop at a time: run() is not reentrant and must not be called from two
/// threads at once.
class WorkerPool
{
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return int(m_workers.size()) + 1; }

    /// Calls body(i) for every i in [0, count); returns when all are done and
    /// rethrows the first exception a call threw.
    template <typename Body>
    void run(size_t count, Body&& body)
    {
        using Callable = std::remove_reference_t<Body>;
        runErased(count, const_cast<void*>(static_cast<const void*>(&body)),
                  [](void* context, size_t i) { (*static_cast<Callable*>(context))(i); });
    }

private:
    using Call = void (*)(void*, size_t);
    struct Loop
    {
        size_t count;
        void* context;
        Call call;
        std::atomic<size_t> next{0};
        std::atomic<size_t> done{0};
        std::mutex errorMutex;
        std::exception_ptr error;
    };
    void runErased(size_t count, void* context, Call call);
    static void work(Loop& loop);
    template <typename Condition>
    static void waitUntil(Condition done);
    void workerLoop();

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<unsigned> m_generation{0};
    // The running loop lives on the caller's stack; a worker counts itself in
    // m_entered before it reads m_loop, and the caller clears m_loop and waits
    // for m_entered to reach 0 before the loop goes away.
    std::atomic<Loop*> m_loop{nullptr};
    std::atomic<int> m_entered{0};
    bool m_stopping = false;
};

} // namespace llm
