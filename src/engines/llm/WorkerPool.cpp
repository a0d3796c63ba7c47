#include "engines/llm/WorkerPool.h"

#include <chrono>
#include <climits>
#include <immintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace llm {

namespace {
// How long a worker spins for the next loop before it sleeps: longer than the
// gaps inside a token, far shorter than a pause between requests.
constexpr auto kSpin = std::chrono::microseconds(200);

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
} // namespace

WorkerPool::WorkerPool(int threads)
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

void WorkerPool::waitForLoop(uint32_t seen)
{
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int spins = 1; m_generation.load(std::memory_order_acquire) == seen; ++spins) {
        _mm_pause();
        if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) {
            m_sleeping.fetch_add(1);
            // The kernel sleeps only while the generation is still `seen`.
            while (m_generation.load() == seen)
                futexWait(m_generation, seen);
            m_sleeping.fetch_sub(1);
            return;
        }
    }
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

} // namespace llm
