/*
 * Wraps one model load so that several callers can wait for the same outcome. The running body
 * writes the model into a shared slot, and result() joins the handle before it reads that slot.
 */
#include "services/builtin/ModelLoadTask.h"

#include "platform/tasks/TaskHandle.h"

std::shared_ptr<ModelLoadTask> ModelLoadTask::start(Body body)
{
    std::shared_ptr<ModelLoadTask> task(new ModelLoadTask());
    // The body holds the slot and not the task, so it can still store its model after the last
    // task pointer is gone.
    task->m_handle = TaskHandle::start(
        [slot = task->m_container, body = std::move(body)](std::stop_token token) -> QCoro::Task<> {
            *slot = co_await body(std::move(token));
        });
    return task;
}

std::shared_ptr<ModelLoadTask> ModelLoadTask::finished(ContainerPointer container)
{
    std::shared_ptr<ModelLoadTask> task(new ModelLoadTask());
    *task->m_container = std::move(container);
    return task;
}

QCoro::Task<ModelLoadTask::ContainerPointer> ModelLoadTask::result()
{
    // Local copies keep the handle and slot alive if the task is released during the wait.
    const std::shared_ptr<TaskHandle> handle = m_handle;
    const std::shared_ptr<ContainerPointer> slot = m_container;
    if (handle)
        co_await handle->join();
    // A copy: QCoro 0.8 moves from an lvalue given to co_return.
    ContainerPointer container = *slot;
    co_return container;
}

void ModelLoadTask::cancel()
{
    if (m_handle)
        m_handle->cancel();
}

bool ModelLoadTask::isCancelled() const
{
    return m_handle && m_handle->isCancelled();
}

bool ModelLoadTask::isFinished() const
{
    return !m_handle || m_handle->isFinished();
}
