#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace core {

/// Threads that share out the items of one loop at a time, the calling thread
/// included. Items are handed out through an atomic counter, so uneven items
/// balance themselves. Between loops a worker spins for a short while (a token
/// runs a few hundred short loops in a row, a few microseconds apart) and then
/// sleeps on a futex until the next loop, so an idle pool costs no processor
/// time. The caller waits for a loop's last items the same way: it spins for
/// the same while, then sleeps until the thread that finishes the loop wakes
/// it. A pool whose loops are long (one item per speech window) is made
/// without the spin, so it never spins beside a pool of short loops.
///
/// One loop at a time: run() is not reentrant and must not be called from two
/// threads at once.
class WorkerPool
{
public:
    /// How long idle threads spin before they sleep, unless told otherwise.
    static constexpr std::chrono::microseconds kDefaultSpin{200};

    explicit WorkerPool(int threads, std::chrono::microseconds spin = kDefaultSpin);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return int(m_workers.size()) + 1; }
    /// The number of threads the machine runs at once (at least 1).
    static int hardwareThreads();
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

    /// Calls body(begin, end) for up to threads() consecutive parts of [0, count).
    template <typename Body>
    void runParts(int64_t count, Body&& body)
    {
        const int64_t parts = std::min<int64_t>(count, threads());
        run(size_t(std::max<int64_t>(parts, 0)),
            [&](size_t part) { body(count * int64_t(part) / parts, count * int64_t(part + 1) / parts); });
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
        // Set by the thread that finishes the last item; the caller sleeps on it.
        std::atomic<uint32_t> finished{0};
        std::atomic<bool> callerAsleep{false};
        std::mutex errorMutex;
        std::exception_ptr error;
    };
    void runErased(size_t count, void* context, Call call);
    static void work(Loop& loop);
    void waitForItems(Loop& loop) const;
    static void waitForWorkers(const std::atomic<int>& entered);
    void waitForLoop(uint32_t seen);
    void wakeWorkers();
    void workerLoop();

    std::chrono::microseconds m_spin;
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

} // namespace core
