#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

/// Runs jobs one at a time on its own thread, in the order they were handed
/// over. A job handed over under a key whose earlier job has not started yet
/// replaces that job, so work that piles up collapses into the newest; the
/// newest still runs after every job handed over before it.
///
///   SerialWorker worker;
///   worker.submit(path, [bytes, path] { write(path, bytes); });
///   worker.post([segments] { writeTranscript(segments); }); // never replaced
///   worker.flush(); // every job handed over so far has run
///
/// `submit`, `post` and `flush` are for one owning thread; the destructor flushes.
class SerialWorker
{
public:
    SerialWorker() = default;
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void submit(const QString& key, std::function<void()> job);
    /// Hands over a job that no later one replaces.
    void post(std::function<void()> job);
    /// Waits until every job handed over so far has run.
    void flush();

private:
    struct Entry {
        std::optional<QString> key; // none: never replaced
        std::function<void()> job;
    };
    void enqueue(std::optional<QString> key, std::function<void()> job);
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_waiting;
    bool m_isRunningJob = false;
    bool m_isStopping = false;
    std::thread m_thread;
};
