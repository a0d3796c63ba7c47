#include "platform/tasks/TaskHandle.h"

#include "platform/tasks/MainThread.h"

#include <QCoroSignal>

TaskHandle::TaskHandle() = default;

TaskHandle::~TaskHandle() = default;

std::shared_ptr<TaskHandle> TaskHandle::start(Body body)
{
    Q_ASSERT(isMainThread());
    std::shared_ptr<TaskHandle> handle(new TaskHandle());
    postToMainThread([handle, body = std::move(body)]() mutable {
        // The returned task object may go at once: a QCoro coroutine that
        // has not finished keeps running and frees itself when it ends.
        run(handle, std::move(body));
    });
    return handle;
}

// Holds the handle and the body (with its captures) in this coroutine's
// frame for as long as the body runs.
QCoro::Task<> TaskHandle::run(std::shared_ptr<TaskHandle> self, Body body)
{
    try {
        co_await body(self->m_stopSource.get_token());
    } catch (...) {
        self->m_error = std::current_exception();
    }
    self->m_finished = true;
    emit self->finished();
}

void TaskHandle::cancel()
{
    m_stopSource.request_stop();
}

bool TaskHandle::isCancelled() const
{
    return m_stopSource.stop_requested();
}

bool TaskHandle::isFinished() const
{
    return m_finished;
}

std::stop_token TaskHandle::stopToken() const
{
    return m_stopSource.get_token();
}

std::exception_ptr TaskHandle::error() const
{
    return m_error;
}

QCoro::Task<> TaskHandle::join()
{
    const auto self = shared_from_this(); // this handle outlives the wait
    if (!m_finished)
        co_await qCoro(this, &TaskHandle::finished);
    if (m_error)
        std::rethrow_exception(m_error);
}
