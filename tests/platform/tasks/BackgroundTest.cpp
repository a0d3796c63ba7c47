/*
 * Checks runInBackground and runOnWorker, which run a function away from the main thread and give
 * back a task for its outcome. Values, exceptions and cancellation all surface through
 * waitForTask, while the thread recorded after a co_await shows where the awaiting coroutine goes
 * on.
 */
#include "platform/tasks/Background.h"

#include <QCoreApplication>
#include <QThread>

#include "support/WaitForTask.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// A type of its own: catching it by name shows that the exception crossed the threads without
// being reduced to its base class.
struct DecodeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(RunInBackground, WorksOffTheMainThreadAndAnswersOnIt)
{
    QThread* workedOn = nullptr;
    QThread* answeredOn = nullptr;
    // A coroutine lambda reaches its captures through the closure object, so the closure is a
    // named local that outlives the task.
    auto body = [&]() -> QCoro::Task<int> {
        const int value = co_await runInBackground([&] {
            workedOn = QThread::currentThread();
            return 42;
        });
        answeredOn = QThread::currentThread();
        co_return value;
    };
    EXPECT_EQ(waitForTask(body()), 42);
    EXPECT_NE(workedOn, nullptr);
    EXPECT_NE(workedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
}

TEST(RunInBackground, RethrowsTheWorkersExceptionWithItsType)
{
    // The function only throws, so without the explicit int its return type would be deduced as
    // void.
    auto task = runInBackground([]() -> int { throw DecodeFailure("bad header"); });
    try {
        waitForTask(task);
        FAIL() << "no exception";
    } catch (const DecodeFailure& error) {
        EXPECT_STREQ(error.what(), "bad header");
    }
}

TEST(RunInBackground, CarriesVoidAndMoveOnlyResults)
{
    bool ran = false;
    waitForTask(runInBackground([&] { ran = true; }));
    EXPECT_TRUE(ran);

    // A unique_ptr cannot be copied, so the result has to be moved at every step from the worker
    // to here.
    auto owned = waitForTask(runInBackground([] { return std::make_unique<int>(7); }));
    ASSERT_TRUE(owned);
    EXPECT_EQ(*owned, 7);
}

TEST(RunInBackground, CancellationEndsTheWaitWhileTheWorkRunsOn)
{
    // The work shares ownership of both latches, because finished->wait() can return while the
    // other thread is still inside count_down().
    auto release = std::make_shared<std::latch>(1);
    auto finished = std::make_shared<std::latch>(1);
    std::stop_source source;
    auto task = runInBackground(
        [release, finished] {
            release->wait();
            finished->count_down();
            return 1;
        },
        source.get_token());

    // The work cannot get past release yet, so only the stop request can end the task. If
    // cancellation waited for the work, waitForTask would hang here.
    source.request_stop();
    EXPECT_THROW(waitForTask(task), CancellationError);

    release->count_down();
    finished->wait(); // the work still ran to its end
}

// The worker's one thread runs the function, after what it was handed
// before; the answer, or the exception, comes back on the main thread.
TEST(RunOnWorker, WorksOnTheWorkersThreadInOrderAndAnswersOnTheMainThread)
{
    SerialWorker worker;
    std::thread::id workerThread;
    // This job is handed over first and jobs run in order, so workerThread is written before the
    // awaited function runs and can be read once the task has ended.
    worker.post([&] { workerThread = std::this_thread::get_id(); });
    std::thread::id workedOn;
    QThread* answeredOn = nullptr;
    auto body = [&]() -> QCoro::Task<int> {
        const int value = co_await runOnWorker(worker, [&] {
            workedOn = std::this_thread::get_id();
            return 42;
        });
        answeredOn = QThread::currentThread();
        co_return value;
    };
    EXPECT_EQ(waitForTask(body()), 42);
    EXPECT_EQ(workedOn, workerThread);
    EXPECT_NE(workedOn, std::this_thread::get_id());
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());

    auto failing = runOnWorker(worker, []() -> int { throw DecodeFailure("disk full"); });
    EXPECT_THROW(waitForTask(failing), DecodeFailure);
}

} // namespace
