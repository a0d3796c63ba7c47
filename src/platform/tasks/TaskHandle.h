#pragma once

// The handle of one asynchronous job on the main thread: a QCoro coroutine
// with its own std::stop_source.
//
// Usage, on the main thread:
//   std::shared_ptr<TaskHandle> handle = TaskHandle::start(
//       [item = QPointer(item)](std::stop_token token) -> QCoro::Task<> {
//           if (!item) co_return;                 // gone before the body began
//           co_await awaitFuture(work(), token);  // ends early with CancellationError
//           throwIfCancelled(token);              // between steps
//       });
//   handle->cancel();                             // from "delete" or "quit"
//   co_await handle->join();                      // or connect to finished()
//
// Rules:
// - start() never runs the body inside the call: the body begins on the next
//   turn of the main thread's event loop, like a freshly scheduled task, so
//   the caller can store the handle and connect to finished() first. A handle
//   cancelled before its body began still runs the body, with a cancelled token.
// - The running body keeps its handle (and the body's captures) alive until it
//   ends. Dropping the last outside reference neither cancels nor disturbs it.
// - cancel() only requests cancellation: the body stops at its next
//   cancellation check or cancellable wait (see CancellableWait.h). Handlers
//   registered with std::stop_callback on the token run inside cancel(), on the
//   calling thread, exactly once.
// - An exception that ends the body (CancellationError included) is kept in
//   error() and rethrown by join(); it never escapes to the event loop.

#include <QObject>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>

class TaskHandle : public QObject, public std::enable_shared_from_this<TaskHandle>
{
    Q_OBJECT

public:
    using Body = std::function<QCoro::Task<>(std::stop_token)>;

    /// Schedules `body` on the main thread (call this on the main thread).
    static std::shared_ptr<TaskHandle> start(Body body);

    ~TaskHandle() override;

    /// Requests cancellation; safe to call any number of times, also after the end.
    void cancel();
    bool isCancelled() const;
    bool isFinished() const;
    /// The token that the body receives.
    std::stop_token stopToken() const;
    /// The exception that ended the body, or null.
    std::exception_ptr error() const;

    /// Completes once the body has ended, rethrowing error() when there is one.
    QCoro::Task<> join();

signals:
    /// Emitted once, on the main thread, right after the body has ended.
    void finished();

private:
    TaskHandle();
    static QCoro::Task<> run(std::shared_ptr<TaskHandle> self, Body body);

    std::stop_source m_stopSource;
    bool m_finished = false;
    std::exception_ptr m_error;
};
