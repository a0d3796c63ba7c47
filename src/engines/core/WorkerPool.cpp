#include "engines/core/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <immintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace core {

namespace {
// The futex calls themselves: the standard library's atomic wait of this
// compiler can miss a wake-up.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

void futexWait(std::atomic<uint32_t>& word, uint32_t expected)
{
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWakeAll(std::atomic<uint32_t>& word)
{
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Spins on `waiting` until it returns false or `spin` has passed; true when it
// is still waiting.
template <typename Condition>
bool spinWhile(Condition waiting, std::chrono::microseconds spin)
{
    const auto until = std::chrono::steady_clock::now() + spin;
    for (int spins = 1; waiting(); ++spins) {
        _mm_pause();
        if (spins % 64 == 0 && std::chrono::steady_clock::now() > until)
            return true;
    }
    return false;
}
} // namespace

WorkerPool::WorkerPool(int threads, std::chrono::microseconds spin)
    : m_spin(spin)
{
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool()
{
    m_stopping.store(true);
    m_generation.fetch_add(1);
    futexWakeAll(m_generation);
    for (auto& worker : m_workers)
        worker.join();
}

int WorkerPool::hardwareThreads()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void WorkerPool::wakeWorkers()
{
    // A worker counts itself asleep before it checks the generation and
    // sleeps, so either it sees the new generation or it is counted here.
    m_generation.fetch_add(1);
    if (m_sleeping.load() > 0)
        futexWakeAll(m_generation);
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
    wakeWorkers();
    work(loop);
    waitForItems(loop);
    m_loop.store(nullptr);
    waitForWorkers(m_entered);
    if (loop.error)
        std::rethrow_exception(loop.error);
}

void WorkerPool::waitForItems(Loop& loop) const
{
    auto running = [&] { return loop.finished.load(std::memory_order_acquire) == 0; };
    if (!spinWhile(running, m_spin))
        return;
    // The finishing thread sets `finished` before it looks at `callerAsleep`,
    // the caller the other way round: one of them sees the other.
    loop.callerAsleep.store(true);
    while (running())
        futexWait(loop.finished, 0);
}

void WorkerPool::waitForWorkers(const std::atomic<int>& entered)
{
    // The workers are past their last item: spin briefly, then give the core
    // away, since on a busy machine a worker may be waiting for it.
    for (int spins = 0; entered.load() != 0; ++spins) {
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
        if (loop.done.fetch_add(1, std::memory_order_acq_rel) + 1 == loop.count) {
            loop.finished.store(1);
            if (loop.callerAsleep.load())
                futexWakeAll(loop.finished);
        }
    }
}

void WorkerPool::waitForLoop(uint32_t seen)
{
    if (!spinWhile([&] { return m_generation.load(std::memory_order_acquire) == seen; }, m_spin))
        return;
    m_sleeping.fetch_add(1);
    // The kernel sleeps only while the generation is still `seen`.
    while (m_generation.load() == seen)
        futexWait(m_generation, seen);
    m_sleeping.fetch_sub(1);
}

void WorkerPool::workerLoop()
{
    // The generation the pool was made with: a worker that starts late still
    // sees every loop and a stop that came before it.
    uint32_t seen = 0;
    for (;;) {
        waitForLoop(seen);
        seen = m_generation.load(std::memory_order_acquire);
        if (m_stopping.load())
            return;
        m_entered.fetch_add(1);
        if (Loop* loop = m_loop.load())
            work(*loop);
        m_entered.fetch_sub(1);
    }
}

} // namespace core
