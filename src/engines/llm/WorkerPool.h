#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace llm {

/// Threads that share out the items of one loop at a time, the calling thread
/// included. Items are handed out through an atomic counter, so uneven items
/// balance themselves. Between loops a worker spins for a short while (a token
/// runs a few hundred short loops in a row, a few microseconds apart) and then
/// sleeps on a futex until the next loop, so an idle pool costs no processor
/// time.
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
    /// Workers asleep until the next loop.
    int sleepingWorkers() const { return m_sleeping.load(); }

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
        // Apart, so the threads taking items do not slow those finishing them.
        alignas(64) std::atomic<size_t> next{0};
        alignas(64) std::atomic<size_t> done{0};
        std::mutex errorMutex;
        std::exception_ptr error;
    };
    void runErased(size_t count, void* context, Call call);
    static void work(Loop& loop);
    template <typename Condition>
    static void waitUntil(Condition done);
    void waitForLoop(uint32_t seen);
    void wakeWorkers();
    void workerLoop();

    std::vector<std::thread> m_workers;
    // Bumped for every loop and for the stop; workers wait on it.
    alignas(64) std::atomic<uint32_t> m_generation{0};
    std::atomic<int> m_sleeping{0};
    std::atomic<bool> m_stopping{false};
    // The running loop lives on the caller's stack; a worker counts itself in
    // m_entered before it reads m_loop, and the caller clears m_loop and waits
    // for m_entered to reach 0 before the loop goes away.
    alignas(64) std::atomic<Loop*> m_loop{nullptr};
    std::atomic<int> m_entered{0};
};

} // namespace llm
