// The runtime's thread pool: every item runs once per loop, errors come back
// to the caller, and workers go to sleep between loops.
#include "engines/llm/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace llm;

namespace {

/// Waits for `condition` with a bound only a hang reaches.
template <typename Condition>
bool eventually(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(WorkerPoolTest, RunsEveryItemOnceInLoopsBackToBack)
{
    WorkerPool pool(4);
    std::vector<std::atomic<int>> hits(1000);
    for (int loop = 0; loop < 200; ++loop) {
        const size_t count = size_t(1 + loop * 5);
        pool.run(count, [&](size_t i) { hits[i].fetch_add(1); });
    }
    for (size_t i = 0; i < hits.size(); ++i) {
        int expected = 0;
        for (int loop = 0; loop < 200; ++loop)
            expected += i < size_t(1 + loop * 5) ? 1 : 0;
        ASSERT_EQ(hits[i].load(), expected) << "item " << i;
    }
}

TEST(WorkerPoolTest, HandsTheFirstErrorBackAndRunsTheNextLoop)
{
    WorkerPool pool(3);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.run(64,
                          [&](size_t i) {
                              ran.fetch_add(1);
                              if (i == 17)
                                  throw std::runtime_error("item 17");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 64);
    std::atomic<int> next{0};
    pool.run(32, [&](size_t) { next.fetch_add(1); });
    EXPECT_EQ(next.load(), 32);
}

TEST(WorkerPoolTest, IdleWorkersSleepAndWakeForTheNextLoop)
{
    WorkerPool pool(4);
    std::atomic<int> ran{0};
    pool.run(16, [&](size_t) { ran.fetch_add(1); });
    ASSERT_TRUE(eventually([&] { return pool.sleepingWorkers() == 3; }));

    // A sleeping worker takes part again: one item waits until every thread
    // holds one, so the loop ends only if all three workers woke.
    std::atomic<int> holding{0};
    pool.run(4, [&](size_t) {
        holding.fetch_add(1);
        ASSERT_TRUE(eventually([&] { return holding.load() == 4; }));
    });
    EXPECT_EQ(holding.load(), 4);
    EXPECT_TRUE(eventually([&] { return pool.sleepingWorkers() == 3; }));
}

TEST(WorkerPoolTest, StopsWithSleepingWorkers)
{
    auto pool = std::make_unique<WorkerPool>(4);
    pool->run(8, [](size_t) {});
    ASSERT_TRUE(eventually([&] { return pool->sleepingWorkers() == 3; }));
    pool.reset(); // joins: returns only if every sleeping worker woke to stop
    SUCCEED();
}

} // namespace
