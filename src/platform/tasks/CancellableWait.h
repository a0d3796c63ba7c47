#pragma once

// Waiting in a coroutine until something happens OR the task is cancelled.
//
// Usage, inside a QCoro::Task coroutine on the main thread:
//   QString text = co_await awaitFuture(QtConcurrent::run(work), token);
//   auto [code, status] = co_await awaitSignal(process, &QProcess::finished, token);
//   co_await sleepFor(300ms, token);
//
// or, for anything else that reports its end through a callback:
//   CancellableWait wait(token);
//   startSomething(wait.completer());   // the callback may run on any thread
//   co_await wait;                      // throws CancellationError if cancelled first
//
// The first of completion and cancellation wins; the waiting coroutine is
// resumed exactly once, always from the event loop of the thread it waits on
// (never inside the completion callback or inside stop_source::request_stop).
// A token that is already cancelled ends the wait at once, without suspending.
// Ending the wait early does not stop the awaited work itself: register a
// std::stop_callback on the same token for that (abort the reply, terminate
// the child process).

#include "platform/tasks/CancellationError.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <tuple>
#include <type_traits>

#include <QCoroTask>

class CancellableWait
{
public:
    /// A wait that `token` can end early. Create it on the thread that
    /// will co_await it; that thread needs a running event loop.
    explicit CancellableWait(std::stop_token token = {});
    ~CancellableWait();
    CancellableWait(const CancellableWait&) = delete;
    CancellableWait& operator=(const CancellableWait&) = delete;

    /// Ends the wait. Safe from any thread and any number of times; only the
    /// first of completion and cancellation counts.
    void complete();

    /// A callable that ends the wait, safe to keep and call after the wait
    /// itself is gone (it then does nothing).
    std::function<void()> completer() const;

    /// A QObject of the waiting thread that lives exactly as long as the
    /// wait: the context for connections that should end with it.
    QObject* context() const;

    bool isCompleted() const;
    bool isCancelled() const;

    /// Suspends until the wait ends; throws CancellationError when
    /// cancellation came first.
    auto operator co_await() noexcept
    {
        struct Awaiter {
            CancellableWait* wait;
            bool await_ready() const noexcept { return wait->isSettled(); }
            bool await_suspend(std::coroutine_handle<> waiting) { return wait->suspend(waiting); }
            void await_resume() const { wait->resume(); }
        };
        return Awaiter{this};
    }

private:
    bool isSettled() const;
    bool suspend(std::coroutine_handle<> waiting);
    void resume() const;

    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<QObject> m_context;
    std::optional<std::stop_callback<std::function<void()>>> m_onStop;
};

/// The sender of an awaited signal was destroyed before it emitted.
class SenderDestroyedError : public std::runtime_error
{
public:
    SenderDestroyedError();
};

namespace CancellableWaitDetail {

// What an awaited signal yields: nothing, its one argument, or a tuple; and
// a receiver that takes exactly those arguments.
template<typename... Args>
struct SignalArgs {
    using Value = std::conditional_t<sizeof...(Args) == 0, void, std::tuple<Args...>>;

    template<typename Store>
    static auto receiver(Store store)
    {
        return [store](const Args&... args) { store(args...); };
    }
};
template<typename Arg>
struct SignalArgs<Arg> {
    using Value = Arg;

    template<typename Store>
    static auto receiver(Store store)
    {
        return [store](const Arg& arg) { store(arg); };
    }
};

template<typename... Types>
struct TypeList {};

// Drops a trailing empty tag argument: the QPrivateSignal that Q_OBJECT
// classes add to signals only they may emit (QTimer::timeout, ...).
template<typename Kept, typename... Rest>
struct WithoutPrivateTag;
template<typename... Kept>
struct WithoutPrivateTag<TypeList<Kept...>> : SignalArgs<Kept...> {};
template<typename... Kept, typename Last>
struct WithoutPrivateTag<TypeList<Kept...>, Last>
    : std::conditional_t<std::is_class_v<Last> && std::is_empty_v<Last>, SignalArgs<Kept...>, SignalArgs<Kept..., Last>> {};
template<typename... Kept, typename First, typename Second, typename... Rest>
struct WithoutPrivateTag<TypeList<Kept...>, First, Second, Rest...>
    : WithoutPrivateTag<TypeList<Kept..., First>, Second, Rest...> {};

template<typename>
struct SignalTraits;
template<typename R, typename C, typename... Args>
struct SignalTraits<R (C::*)(Args...)> : WithoutPrivateTag<TypeList<>, std::remove_cvref_t<Args>...> {};

} // namespace CancellableWaitDetail

/// Waits until `future` has finished and returns its result (rethrowing an
/// exception stored in it), or throws CancellationError when `token` is
/// cancelled first. The future itself keeps running.
template<typename T>
QCoro::Task<T> awaitFuture(QFuture<T> future, std::stop_token token)
{
    throwIfCancelled(token);
    if (!future.isFinished()) {
        CancellableWait wait(token);
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, wait.context(), wait.completer());
        watcher.setFuture(future);
        co_await wait;
    }
    future.waitForFinished(); // returns at once; rethrows an exception stored in the future
    if constexpr (std::is_void_v<T>) {
        if (future.isCanceled())
            throw CancellationError();
    } else {
        if (future.resultCount() == 0) {
            if (future.isCanceled())
                throw CancellationError();
            throw std::logic_error("The future finished without a result.");
        }
        co_return future.result();
    }
}

/// Waits for the next emission of `signal` by `sender` and returns its
/// arguments (nothing, the one value, or a tuple), or throws
/// CancellationError when `token` is cancelled first. Throws
/// SenderDestroyedError when the sender goes away before emitting.
template<typename Sender, typename Signal>
auto awaitSignal(Sender* sender, Signal signal, std::stop_token token)
    -> QCoro::Task<typename CancellableWaitDetail::SignalTraits<Signal>::Value>
{
    using Traits = CancellableWaitDetail::SignalTraits<Signal>;
    using Value = typename Traits::Value;
    using Stored = std::conditional_t<std::is_void_v<Value>, bool, Value>;

    throwIfCancelled(token);
    if (!sender)
        throw SenderDestroyedError();
    std::optional<Stored> value;
    {
        CancellableWait wait(token);
        auto store = [&value, &wait](const auto&... args) {
            if (value)
                return; // a second emission before the coroutine resumed
            if constexpr (std::is_void_v<Value>)
                value.emplace(true);
            else
                value.emplace(args...);
            wait.complete();
        };
        QObject::connect(sender, signal, wait.context(), Traits::receiver(store));
        QObject::connect(sender, &QObject::destroyed, wait.context(), wait.completer());
        co_await wait;
    }
    if (!value)
        throw SenderDestroyedError();
    if constexpr (!std::is_void_v<Value>)
        co_return std::move(*value);
}

/// Waits `duration` on the main thread's clock, or throws CancellationError
/// when `token` is cancelled first.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, std::stop_token token);
