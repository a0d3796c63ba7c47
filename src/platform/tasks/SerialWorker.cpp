#include "platform/tasks/SerialWorker.h"

#include <algorithm>

SerialWorker::~SerialWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_isStopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join(); // the thread drains the queue before it ends
}

void SerialWorker::submit(const QString& key, std::function<void()> job)
{
    enqueue(key, std::move(job));
}

void SerialWorker::post(std::function<void()> job)
{
    enqueue(std::nullopt, std::move(job));
}

// A replaced job goes from its place and the newer one joins at the end: it
// never overtakes what was handed over after the one it replaces.
void SerialWorker::enqueue(std::optional<QString> key, std::function<void()> job)
{
    std::function<void()> replaced; // goes outside the lock
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        if (key) {
            const auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(),
                                              [&](const Entry& entry) { return entry.key == key; });
            if (waiting != m_waiting.end()) {
                replaced = std::move(waiting->job);
                m_waiting.erase(waiting);
            }
        }
        m_waiting.push_back({std::move(key), std::move(job)});
    }
    m_changed.notify_all();
}

void SerialWorker::flush()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.empty() && !m_isRunningJob; });
}

void SerialWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_isStopping || !m_waiting.empty(); });
        if (m_waiting.empty())
            return; // stopping, nothing left
        Entry entry = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_isRunningJob = true;
        lock.unlock();
        entry.job();
        entry.job = nullptr; // what the job holds goes here, off the owner's thread
        lock.lock();
        m_isRunningJob = false;
        m_changed.notify_all();
    }
}
