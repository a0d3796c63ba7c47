/*
 * Checks the order in which SerialWorker runs its jobs, given with a key through submit() or
 * without one through post(). A newer job replaces a waiting one with the same key and goes to the
 * end of the queue. Gate holds the worker in its first job, so that the jobs handed over next are
 * certain to be waiting together. The results are read only after flush() or the worker's end,
 * when no job is writing them any more.
 */
#include "platform/tasks/SerialWorker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Holds the worker inside its first job until released.
struct Gate {
    // Guards both flags. The two sides wait on the same condition variable for different flags, so
    // each wait has its own predicate.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    void enterAndWait()
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, so the other side can see entered and set open. If release()
        // came earlier, the predicate already holds and the wait returns at once.
        changed.wait(lock, [this] { return open; });
    }
    void waitUntilEntered()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(SerialWorker, RunsInOrderAndCollapsesWaitingJobsIntoTheNewest)
{
    std::vector<std::string> ran; // written only by the worker, read after flush
    // Declared before the worker and so destroyed after it: jobs that run while the worker ends
    // still find the gate and the list.
    Gate gate;
    SerialWorker worker;
    worker.submit("a", [&] {
        gate.enterAndWait();
        ran.push_back("a1");
    });
    // Without this, the first job might still be waiting, and the next one with key "a" would
    // replace it.
    gate.waitUntilEntered();
    worker.submit("a", [&] { ran.push_back("a2"); }); // the running job is not replaced
    worker.submit("b", [&] { ran.push_back("b1"); });
    worker.submit("a", [&] { ran.push_back("a3"); });
    worker.submit("b", [&] { ran.push_back("b2"); });
    gate.release();
    worker.flush();
    // "a1" was running and stays; "a3" replaced the waiting "a2", and "b2" replaced "b1".
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a3", "b2"}));

    worker.submit("a", [&] { ran.push_back("a4"); });
    worker.flush();
    EXPECT_EQ(ran.back(), "a4") << "a job handed over after a flush runs too";
}

// A posted job is never replaced, and a newer keyed job does not overtake
// it: a write handed over between two saves lands before the second.
TEST(SerialWorker, APostedJobRunsBeforeTheNewerJobThatReplacesAnEarlierOne)
{
    std::vector<std::string> ran;
    Gate gate;
    SerialWorker worker;
    worker.post([&] {
        gate.enterAndWait();
        ran.push_back("held");
    });
    gate.waitUntilEntered();
    worker.submit("save", [&] { ran.push_back("save1"); });
    worker.post([&] { ran.push_back("write1"); });
    worker.post([&] { ran.push_back("write2"); });
    worker.submit("save", [&] { ran.push_back("save2"); });
    gate.release();
    worker.flush();
    // "save1" is gone and "save2" stands last. Had it taken over the old place, it would have run
    // before "write1".
    EXPECT_EQ(ran, (std::vector<std::string>{"held", "write1", "write2", "save2"}));
}

TEST(SerialWorker, EndingRunsWhatStillWaits)
{
    std::vector<std::string> ran;
    Gate gate;
    {
        SerialWorker worker;
        worker.submit("a", [&] {
            gate.enterAndWait();
            ran.push_back("a");
        });
        gate.waitUntilEntered();
        worker.submit("b", [&] { ran.push_back("b"); });
        // The worker goes out of scope right after this, possibly with "b" still waiting, so its
        // destructor has to run the job before it returns.
        gate.release();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
}

TEST(SerialWorker, FlushWithoutJobsReturns)
{
    SerialWorker worker;
    // With nothing queued there is no job whose end could wake the caller, so a flush that waited
    // for one would hang.
    worker.flush();
}

} // namespace
