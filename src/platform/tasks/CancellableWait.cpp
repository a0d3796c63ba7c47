#include "platform/tasks/CancellableWait.h"

#include <mutex>

// Shared between the wait, its completers and its stop callback, so that a
// late completion from another thread never touches a finished wait.
struct CancellableWait::State {
    enum class Outcome { Pending, Completed, Cancelled };

    std::mutex mutex;
    Outcome outcome = Outcome::Pending;
    std::coroutine_handle<> waiting;
    QObject* context = nullptr; // cleared under the mutex when the wait goes

    // The first outcome wins; a suspended coroutine is resumed from its
    // thread's event loop, so no caller ever runs the coroutine's code.
    void settle(Outcome result)
    {
        std::lock_guard lock(mutex);
        if (outcome != Outcome::Pending)
            return;
        outcome = result;
        if (waiting && context) {
            QMetaObject::invokeMethod(context, [handle = waiting] { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

CancellableWait::CancellableWait(std::stop_token token)
    : m_state(std::make_shared<State>())
    , m_context(std::make_unique<QObject>())
{
    m_state->context = m_context.get();
    // Runs at once when the token is already cancelled.
    m_onStop.emplace(std::move(token), [state = m_state] { state->settle(State::Outcome::Cancelled); });
}

CancellableWait::~CancellableWait()
{
    m_onStop.reset(); // waits for a stop callback running on another thread
    {
        std::lock_guard lock(m_state->mutex);
        m_state->context = nullptr;
        m_state->waiting = nullptr;
    }
}

void CancellableWait::complete()
{
    m_state->settle(State::Outcome::Completed);
}

std::function<void()> CancellableWait::completer() const
{
    return [state = m_state] { state->settle(State::Outcome::Completed); };
}

QObject* CancellableWait::context() const
{
    return m_context.get();
}

bool CancellableWait::isCompleted() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->outcome == State::Outcome::Completed;
}

bool CancellableWait::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->outcome == State::Outcome::Cancelled;
}

bool CancellableWait::isSettled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->outcome != State::Outcome::Pending;
}

bool CancellableWait::suspend(std::coroutine_handle<> waiting)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->outcome != State::Outcome::Pending)
        return false; // settled since await_ready: carry on without suspending
    m_state->waiting = waiting;
    return true;
}

void CancellableWait::resume() const
{
    if (isCancelled())
        throw CancellationError();
}

SenderDestroyedError::SenderDestroyedError()
    : std::runtime_error("The awaited object was destroyed.")
{
}

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, std::stop_token token)
{
    throwIfCancelled(token);
    CancellableWait wait(token);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, wait.context(), wait.completer());
    timer.start(duration);
    co_await wait;
}
