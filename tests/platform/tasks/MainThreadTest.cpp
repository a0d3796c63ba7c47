/*
 * Checks postToMainThread and isMainThread. A posted task waits in the event queue until events
 * are processed, so the tests can look at the state between posting and running.
 */
#include "platform/tasks/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Runs the tasks posted to the main thread so far.
void runPostedTasks()
{
    QCoreApplication::sendPostedEvents();
}

TEST(MainThread, TasksFromAWorkerRunOnTheMainThreadInOrder)
{
    std::vector<int> order;
    std::vector<QThread*> threads;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            postToMainThread([&, i] {
                order.push_back(i);
                threads.push_back(QThread::currentThread());
            });
    });
    // After the join all 50 tasks are queued but none has run, as this thread has processed no
    // events. The vectors are touched by the main thread alone.
    worker.join();
    EXPECT_TRUE(order.empty());

    runPostedTasks();

    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(threads[i], QCoreApplication::instance()->thread());
    }
}

TEST(MainThread, PostingOnTheMainThreadNeverRunsInsideTheCall)
{
    bool ran = false;
    postToMainThread([&] { ran = true; });
    EXPECT_FALSE(ran);
    runPostedTasks();
    EXPECT_TRUE(ran);
}

TEST(MainThread, TaskIsDroppedWhenItsContextGoesFirst)
{
    bool ran = false;
    auto* context = new QObject;
    postToMainThread(context, [&] { ran = true; });
    // The task is still queued when its context dies, so it has to be dropped with it.
    delete context;
    runPostedTasks();
    EXPECT_FALSE(ran);
}

TEST(MainThread, KnowsWhichThreadIsMain)
{
    EXPECT_TRUE(isMainThread());
    // Starts as true, so only a real answer from the other thread can make the check pass.
    bool onWorker = true;
    std::thread([&] { onWorker = isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

} // namespace
