#pragma once

#include "services/builtin/LanguageModelRuntime.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

class TaskHandle;

/// One load of an on-device model, shared by everyone who asks for the same
/// model while it runs: it runs on its own on the main thread (dropping every
/// handle does not stop it) and keeps its outcome, success or failure, for
/// every later wait. Main thread.
class ModelLoadTask
{
public:
    using ContainerPointer = LanguageModelRuntime::ContainerPointer;
    using Body = std::function<QCoro::Task<ContainerPointer>(std::stop_token)>;

    /// Starts `body` on the next turn of the main thread's event loop.
    static std::shared_ptr<ModelLoadTask> start(Body body);
    /// A task that has already yielded `container`.
    static std::shared_ptr<ModelLoadTask> finished(ContainerPointer container);

    /// Waits for the end of the load and yields its model, or throws its error.
    /// The wait itself cannot be cancelled: the load goes on to its end.
    QCoro::Task<ContainerPointer> result();

    /// Asks the load to stop at its next cancellation check or cancellable wait.
    void cancel();
    bool isCancelled() const;
    bool isFinished() const;

private:
    ModelLoadTask() = default;

    std::shared_ptr<TaskHandle> m_handle;             // none when finished at creation
    std::shared_ptr<ContainerPointer> m_container = std::make_shared<ContainerPointer>();
};
