#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

/// Runs jobs one at a time on its own thread, in the order they were handed
/// over. A job handed over under a key whose earlier job has not started yet
/// takes that job's place, so work that piles up collapses into the newest.
///
///   SerialWorker worker;
///   worker.submit(path, [bytes, path] { write(path, bytes); });
///   worker.flush(); // every job handed over so far has run
///
/// `submit` and `flush` are for one owning thread; the destructor flushes.
class SerialWorker
{
public:
    SerialWorker() = default;
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void submit(const QString& key, std::function<void()> job);
    /// Waits until every job handed over so far has run.
    void flush();

private:
    struct Entry {
        QString key;
        std::function<void()> job;
    };
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_waiting;
    bool m_isRunningJob = false;
    bool m_isStopping = false;
    std::thread m_thread;
};
