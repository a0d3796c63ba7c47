// The engines' thread pool: every item runs once per loop, errors come back
// to the caller, and workers go to sleep between loops.
#include "engines/core/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace core;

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

TEST(WorkerPoolTest, RunsEveryIndexOnceAndPassesOnTheFirstError)
{
    WorkerPool pool(4);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::atomic<int>> counts(37);
        pool.run(counts.size(), [&](size_t i) { ++counts[i]; });
        for (auto& c : counts)
            ASSERT_EQ(c.load(), 1);
    }
    EXPECT_THROW(pool.run(10, [](size_t i) { if (i == 3) throw std::runtime_error("boom"); }),
                 std::runtime_error);
    std::atomic<int> after = 0;
    pool.run(5, [&](size_t) { ++after; });
    EXPECT_EQ(after.load(), 5);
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

/// Whether the thread `tid` of this process is asleep in the kernel.
bool isAsleep(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'S';
}

TEST(WorkerPoolTest, ACallerThatFellAsleepWakesWhenAWorkerEndsTheLoop)
{
    // Without a spin the caller sleeps as soon as its own item is done; the
    // worker ends the last item only once the caller is asleep, so run()
    // returns only if that worker wakes it.
    WorkerPool pool(2, std::chrono::microseconds(0));
    for (int loop = 0; loop < 3; ++loop) {
        const pid_t caller = ::gettid();
        std::atomic<int> holding{0};
        std::atomic<bool> callerDone{false};
        pool.run(2, [&](size_t) {
            holding.fetch_add(1);
            ASSERT_TRUE(eventually([&] { return holding.load() == 2; }));
            if (::gettid() == caller) {
                callerDone = true;
                return;
            }
            ASSERT_TRUE(eventually([&] { return callerDone.load() && isAsleep(caller); }));
        });
        EXPECT_EQ(holding.load(), 2);
    }
}

struct PartsCase
{
    const char* name;
    int threads;
    int64_t count;
};

class WorkerPoolPartsTest : public ::testing::TestWithParam<PartsCase>
{
};

TEST_P(WorkerPoolPartsTest, SplitsARangeIntoConsecutivePartsOnePerThreadAtMost)
{
    const PartsCase c = GetParam();
    WorkerPool pool(c.threads);
    std::mutex mutex;
    std::vector<std::pair<int64_t, int64_t>> parts;
    pool.runParts(c.count, [&](int64_t begin, int64_t end) {
        std::lock_guard lock(mutex);
        parts.emplace_back(begin, end);
    });
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(int64_t(parts.size()), std::min<int64_t>(c.count, c.threads));
    int64_t next = 0;
    for (const auto& [begin, end] : parts) {
        EXPECT_EQ(begin, next);
        EXPECT_LT(begin, end);
        next = end;
    }
    EXPECT_EQ(next, c.count);
}

INSTANTIATE_TEST_SUITE_P(Ranges, WorkerPoolPartsTest,
                         ::testing::Values(PartsCase{"MoreRowsThanThreads", 4, 1500},
                                           PartsCase{"FewerRowsThanThreads", 4, 3},
                                           PartsCase{"NoRows", 4, 0},
                                           PartsCase{"OneThread", 1, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
