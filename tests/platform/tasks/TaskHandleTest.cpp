/*
 * Drives coroutine bodies through TaskHandle and checks when they begin, how their end is
 * announced, and what cancellation, exceptions and a dropped handle do to them. A body starts from
 * the event queue, not inside start(), so a test must turn the queue, either with runPostedTasks()
 * or by waiting on join(). Tests about a suspended body first run it up to its wait and then act
 * on the handle. join() rethrows what ended the body, while isFinished(), isCancelled() and
 * error() are read afterwards for the state the handle keeps.
 */
#include "platform/tasks/TaskHandle.h"

#include "platform/tasks/CancellableWait.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QSignalSpy>

#include "support/WaitForTask.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// A future that the test resolves by hand.
struct Gate {
    QPromise<void> promise;
    // Started at once, so that the future counts as running and a wait on it stays pending until
    // open().
    Gate() { promise.start(); }
    void open() { promise.finish(); }
    QFuture<void> future() { return promise.future(); }
};

// Runs what has been posted to the main thread: a started body runs to its
// first suspension.
void runPostedTasks()
{
    QCoreApplication::sendPostedEvents();
}

TEST(TaskHandle, BodyBeginsOnTheNextTurnOfTheEventLoop)
{
    bool began = false;
    auto handle = TaskHandle::start([&](std::stop_token) -> QCoro::Task<> {
        began = true;
        co_return;
    });
    EXPECT_FALSE(began);
    EXPECT_FALSE(handle->isFinished());

    waitForTask(handle->join());
    EXPECT_TRUE(began);
    EXPECT_TRUE(handle->isFinished());
    EXPECT_FALSE(handle->isCancelled());
    EXPECT_EQ(handle->error(), nullptr);
}

TEST(TaskHandle, FinishedIsAnnouncedOnceAfterTheBodyEnded)
{
    auto handle = TaskHandle::start([](std::stop_token token) -> QCoro::Task<> { co_await sleepFor(1ms, token); });
    // Attaching the spy after start() misses nothing, because the body cannot begin before the
    // event queue turns.
    QSignalSpy spy(handle.get(), &TaskHandle::finished);
    bool finishedWhenAnnounced = false;
    // Reads the state from inside the signal, which fails if the signal comes before the handle
    // counts as finished.
    QObject::connect(handle.get(), &TaskHandle::finished, [&] { finishedWhenAnnounced = handle->isFinished(); });

    waitForTask(handle->join());
    // Delivers whatever is still queued after join(), so that a second announcement would be
    // counted.
    runPostedTasks();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(finishedWhenAnnounced);
}

TEST(TaskHandle, CancelDuringAWaitEndsTheBodyThere)
{
    bool pastTheWait = false;
    auto handle = TaskHandle::start([&](std::stop_token token) -> QCoro::Task<> {
        co_await sleepFor(24h, token);
        pastTheWait = true;
    });
    runPostedTasks(); // the body is now asleep
    EXPECT_FALSE(handle->isFinished());

    handle->cancel();
    EXPECT_THROW(waitForTask(handle->join()), CancellationError);
    EXPECT_FALSE(pastTheWait);
    EXPECT_TRUE(handle->isCancelled());
    EXPECT_TRUE(isCancellation(handle->error()));
}

TEST(TaskHandle, CancelledBeforeItBeganTheBodyStillRunsWithACancelledToken)
{
    bool sawCancelled = false;
    bool pastTheCheck = false;
    auto handle = TaskHandle::start([&](std::stop_token token) -> QCoro::Task<> {
        sawCancelled = token.stop_requested();
        throwIfCancelled(token);
        pastTheCheck = true;
        co_return;
    });
    // The queue has not turned since start(), so the stop request precedes the body's first line.
    handle->cancel();

    EXPECT_THROW(waitForTask(handle->join()), CancellationError);
    EXPECT_TRUE(sawCancelled);
    EXPECT_FALSE(pastTheCheck);
}

TEST(TaskHandle, CancelAfterTheEndChangesNothing)
{
    auto handle = TaskHandle::start([](std::stop_token) -> QCoro::Task<> { co_return; });
    QSignalSpy spy(handle.get(), &TaskHandle::finished);
    waitForTask(handle->join());

    handle->cancel();
    handle->cancel();
    // isCancelled() tells that cancel() was called, not that it ended the body: error() stays null
    // and a second join() still succeeds.
    EXPECT_TRUE(handle->isCancelled());
    EXPECT_EQ(handle->error(), nullptr);
    EXPECT_NO_THROW(waitForTask(handle->join()));
    EXPECT_EQ(spy.count(), 1);
}

TEST(TaskHandle, CancellationHandlerRunsOnceInsideCancel)
{
    int handled = 0;
    auto handle = TaskHandle::start([&](std::stop_token token) -> QCoro::Task<> {
        std::stop_callback onCancel(token, [&] { ++handled; }); // such as terminating a child process
        co_await sleepFor(24h, token);
    });
    // The body must reach its wait first, or the callback would not be registered when cancel() is
    // called.
    runPostedTasks();

    handle->cancel();
    // Checked without another turn of the queue: a std::stop_callback runs inside the call that
    // requests the stop.
    EXPECT_EQ(handled, 1);
    handle->cancel();
    EXPECT_THROW(waitForTask(handle->join()), CancellationError);
    EXPECT_EQ(handled, 1);
}

TEST(TaskHandle, ExceptionThatEndsTheBodyReachesJoin)
{
    auto handle = TaskHandle::start([](std::stop_token token) -> QCoro::Task<> {
        co_await sleepFor(1ms, token);
        throw std::runtime_error("disk full");
    });
    try {
        waitForTask(handle->join());
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk full");
    }
    EXPECT_FALSE(isCancellation(handle->error()));
}

TEST(TaskHandle, DroppingTheHandleLeavesTheRunningBodyAlone)
{
    Gate proceed;
    Gate ended;
    std::weak_ptr<TaskHandle> watched;
    QString seenAfterTheWait;
    {
        const QString captured = "kept alive";
        auto handle = TaskHandle::start([&, captured](std::stop_token token) -> QCoro::Task<> {
            co_await awaitFuture(proceed.future(), token);
            // A lambda's captures live in the lambda object, not in the coroutine frame, so this
            // read needs the object to outlive the suspension.
            seenAfterTheWait = captured; // a capture of the body, used after a suspension
            ended.open();
        });
        // A weak pointer watches the handle without keeping it alive.
        watched = handle;
        runPostedTasks();
    } // the last outside reference goes while the body waits

    EXPECT_FALSE(watched.expired()) << "the running body keeps its handle";
    proceed.open();
    waitForTask(awaitFuture(ended.future(), std::stop_token()));
    // The gate opens inside the body, before it has returned; this lets the rest of the ending run
    // and release the handle.
    runPostedTasks();

    EXPECT_EQ(seenAfterTheWait, "kept alive");
    EXPECT_TRUE(watched.expired()) << "freed once the body ended";
}

} // namespace
