/*
 * Checks CancellableWait, an awaitable that ends by completion or by a stop request, whichever
 * comes first, and the helpers awaitFuture, awaitSignal and sleepFor, which end early in the same
 * way. A suspended coroutine resumes from the main thread's event loop, not inside the call that
 * ended the wait. The tests therefore start a task, cause its end, and only then let waitForTask
 * process events. Waiter records how often, how and on which thread the coroutine came back.
 */
#include "platform/tasks/CancellableWait.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPromise>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "support/WaitForTask.h"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One signal for each shape of result: no arguments give void, one gives the plain value, several
// give a tuple. Q_OBJECT in a .cpp file needs the .moc include at the end.
class Emitter : public QObject
{
    Q_OBJECT

signals:
    void none();
    void one(int value);
    void two(const QString& text, int value);
};

QThread* mainThread()
{
    return QCoreApplication::instance()->thread();
}

// A coroutine that awaits `wait` and counts how it came back.
struct Waiter {
    // Counts both ways of coming back, while cancelled counts only the exception: a completed wait
    // leaves 1 and 0, a cancelled one 1 and 1.
    int resumed = 0;
    int cancelled = 0;
    QThread* resumedOn = nullptr;

    // A QCoro::Task starts at once, so the call itself runs up to the co_await. The wait and the
    // Waiter have to outlive the returned task.
    QCoro::Task<> await(CancellableWait& wait)
    {
        try {
            co_await wait;
        } catch (const CancellationError&) {
            ++cancelled;
        }
        ++resumed;
        resumedOn = QThread::currentThread();
    }
};

TEST(CancellableWait, CompletionResumesOnceFromTheEventLoop)
{
    std::stop_source source;
    CancellableWait wait(source.get_token());
    Waiter waiter;
    auto task = waiter.await(wait);

    wait.complete();
    wait.complete();
    source.request_stop(); // too late: completion came first
    EXPECT_EQ(waiter.resumed, 0) << "resumed inside complete()";

    waitForTask(task);
    // A second resumption still in the queue would be delivered here and raise resumed to 2.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(waiter.resumed, 1);
    EXPECT_EQ(waiter.cancelled, 0);
    EXPECT_TRUE(wait.isCompleted());
}

TEST(CancellableWait, CancellationDuringTheWaitThrowsOnceAndWinsOverLaterCompletion)
{
    std::stop_source source;
    CancellableWait wait(source.get_token());
    Waiter waiter;
    auto task = waiter.await(wait);

    source.request_stop();
    EXPECT_EQ(waiter.resumed, 0) << "resumed inside request_stop()";
    // The stop request has already settled the wait, so this call must change neither the outcome
    // nor the number of resumptions.
    wait.complete();

    waitForTask(task);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(waiter.resumed, 1);
    EXPECT_EQ(waiter.cancelled, 1);
    EXPECT_TRUE(wait.isCancelled());
}

TEST(CancellableWait, AlreadyCancelledTokenEndsTheWaitWithoutSuspending)
{
    std::stop_source source;
    source.request_stop();
    CancellableWait wait(source.get_token());
    Waiter waiter;
    auto task = waiter.await(wait);

    // No events were processed since await() was called, so the coroutine has to have run to its
    // end inside that call.
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(waiter.cancelled, 1);
}

struct ThreadCase {
    const char* name;
    bool cancel;
};

class FromAnotherThread : public ::testing::TestWithParam<ThreadCase>
{
};

TEST_P(FromAnotherThread, ResumesOnTheWaitingThread)
{
    std::stop_source source;
    CancellableWait wait(source.get_token());
    Waiter waiter;
    auto task = waiter.await(wait);

    const bool cancel = GetParam().cancel;
    // The completer is taken before the thread starts, so the thread never touches the wait
    // itself. Joining first means the end is signalled while this thread processes no events; the
    // resumption has to be queued for it. The void cast gives both branches of the conditional the
    // same type.
    std::thread([&, end = wait.completer()] { cancel ? void(source.request_stop()) : end(); }).join();
    waitForTask(task);

    EXPECT_EQ(waiter.resumed, 1);
    EXPECT_EQ(waiter.cancelled, cancel ? 1 : 0);
    EXPECT_EQ(waiter.resumedOn, mainThread());
}

INSTANTIATE_TEST_SUITE_P(Ends, FromAnotherThread,
    ::testing::Values(ThreadCase{"Completion", false}, ThreadCase{"Cancellation", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CancellableWait, RacingCompletionAndCancellationResumeExactlyOnce)
{
    // Which side wins depends on timing, so many rounds give both orders a chance to occur.
    for (int round = 0; round < 200; ++round) {
        std::stop_source source;
        CancellableWait wait(source.get_token());
        Waiter waiter;
        auto task = waiter.await(wait);

        // Each thread blocks until the other has arrived, which brings the two calls close
        // together.
        std::latch go(2);
        std::thread completer([&, end = wait.completer()] {
            go.arrive_and_wait();
            end();
        });
        std::thread canceller([&] {
            go.arrive_and_wait();
            source.request_stop();
        });
        // With both threads joined, the losing call has been made too, so a wrongly queued second
        // resumption would show up below.
        completer.join();
        canceller.join();
        waitForTask(task);
        QCoreApplication::sendPostedEvents();

        ASSERT_EQ(waiter.resumed, 1) << "round " << round;
        // Two bools that differ: exactly one of the outcomes holds, never both and never neither.
        ASSERT_NE(wait.isCompleted(), wait.isCancelled());
    }
}

TEST(CancellableWait, CompleterThatOutlivesTheWaitDoesNothing)
{
    std::function<void()> end;
    {
        CancellableWait wait;
        end = wait.completer();
    }
    // The wait is already destroyed, so the completer must not depend on that object being alive.
    // Getting past this point is the whole check.
    std::thread(end).join();
    QCoreApplication::sendPostedEvents();
    SUCCEED();
}

TEST(AwaitFuture, ReturnsTheResultOfBackgroundWork)
{
    std::stop_source source;
    EXPECT_EQ(waitForTask(awaitFuture(QtConcurrent::run([] { return 6 * 7; }), source.get_token())), 42);
}

TEST(AwaitFuture, RethrowsTheFuturesExceptionWithItsType)
{
    QPromise<int> promise;
    // The promise is started but unfinished, so awaitFuture begins with a pending future and the
    // exception arrives during the wait.
    promise.start();
    auto task = awaitFuture(promise.future(), std::stop_token());
    promise.setException(std::make_exception_ptr(std::out_of_range("no such chapter")));
    promise.finish();
    EXPECT_THROW(waitForTask(task), std::out_of_range);
}

TEST(AwaitFuture, CancellationEndsTheWaitButNotTheWork)
{
    QPromise<int> promise;
    promise.start();
    std::stop_source source;
    auto task = awaitFuture(promise.future(), source.get_token());
    EXPECT_FALSE(task.isReady());

    source.request_stop();
    EXPECT_THROW(waitForTask(task), CancellationError);
    // Only the wait was given up. The future is not cancelled, so whoever holds the promise can
    // still deliver a result and finish.
    EXPECT_FALSE(promise.future().isCanceled());
    promise.addResult(1);
    promise.finish();
}

TEST(AwaitFuture, CancelledFutureCountsAsCancellation)
{
    QPromise<int> promise;
    promise.start();
    auto task = awaitFuture(promise.future(), std::stop_token());
    // The token here can never be stopped, so the CancellationError can come only from the
    // cancelled future.
    promise.future().cancel();
    promise.finish();
    EXPECT_THROW(waitForTask(task), CancellationError);
}

TEST(AwaitSignal, ReturnsTheArgumentsOfTheNextEmission)
{
    Emitter emitter;
    std::stop_source source;
    // All three tasks exist before anything is emitted, because a signal is not stored for a later
    // listener.
    auto one = awaitSignal(&emitter, &Emitter::one, source.get_token());
    auto two = awaitSignal(&emitter, &Emitter::two, source.get_token());
    auto none = awaitSignal(&emitter, &Emitter::none, source.get_token());
    emit emitter.one(7);
    emit emitter.one(8); // only the first emission counts
    emit emitter.two("seven", 7);
    emit emitter.none();

    EXPECT_EQ(waitForTask(one), 7);
    EXPECT_EQ(waitForTask(two), std::make_tuple(QString("seven"), 7));
    waitForTask(none);
    EXPECT_TRUE(none.isReady());
}

TEST(AwaitSignal, PrivateSignalTagIsNoValue)
{
    QTimer timer;
    timer.setSingleShot(true);
    auto fired = awaitSignal(&timer, &QTimer::timeout, std::stop_token());
    // QTimer::timeout carries a private tag parameter. If it counted as an argument, the task
    // would yield that tag instead of void, and this would not compile.
    static_assert(std::is_same_v<decltype(fired), QCoro::Task<void>>);
    timer.start(0);
    waitForTask(fired);
    EXPECT_TRUE(fired.isReady());
}

TEST(AwaitSignal, CancellationThrows)
{
    Emitter emitter;
    std::stop_source source;
    auto task = awaitSignal(&emitter, &Emitter::one, source.get_token());
    source.request_stop();
    // The stop came first, so this emission must not turn the cancelled wait into a result.
    emit emitter.one(1);
    EXPECT_THROW(waitForTask(task), CancellationError);
}

TEST(AwaitSignal, SenderDestroyedBeforeEmittingIsAnError)
{
    auto* emitter = new Emitter;
    auto task = awaitSignal(emitter, &Emitter::one, std::stop_token());
    // With the sender gone the signal can never come, and the empty token can never stop the wait,
    // so the destruction itself has to end the task.
    delete emitter;
    EXPECT_THROW(waitForTask(task), SenderDestroyedError);
}

TEST(SleepFor, EndsAfterItsTime)
{
    auto task = sleepFor(1ms, std::stop_token());
    EXPECT_FALSE(task.isReady());
    waitForTask(task);
    EXPECT_TRUE(task.isReady());
}

TEST(SleepFor, CancellationEndsALongSleep)
{
    std::stop_source source;
    // Far longer than a test could run, so the task can end in time only through the stop request.
    auto task = sleepFor(24h, source.get_token());
    source.request_stop();
    EXPECT_THROW(waitForTask(task), CancellationError);
}

} // namespace

#include "CancellableWaitTest.moc"
