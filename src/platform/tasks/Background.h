#pragma once

// Running a function off the main thread and getting its result back there.
//
// Usage, inside a QCoro::Task coroutine on the main thread:
//   std::optional<double> seconds = co_await runInBackground([path] {
//       return MediaProbe::readDurationSeconds(path);
//   });
//   auto text = co_await runInBackground([=] { return decode(bytes); }, token);
//
// The function runs on Qt's global thread pool; give it copies of what it
// needs, never pointers to main-thread objects. Its result, or the exception
// it threw (with its own type), is delivered to the awaiting coroutine on the
// main thread. With a token, a cancellation ends the wait at once with
// CancellationError; the function itself still runs to its end (let it check
// the same token to stop early) and its result is dropped.
//
// On a SerialWorker instead of the pool, after everything handed to it before:
//   bool written = co_await runOnWorker(worker, [store, segments, id] {
//       return store->itemFiles().writeTranscript(segments, id);
//   });
// Such a wait ends only with the function: what it writes is whole or not at all.

#include "platform/tasks/CancellableWait.h"
#include "platform/tasks/SerialWorker.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace BackgroundDetail {

// Written once by the worker, read by the main thread after the future has
// finished (the future's completion orders the two).
template<typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template<>
struct Outcome<void> {
    std::exception_ptr error;
};

template<typename T, typename Function>
void fill(Outcome<T>& outcome, Function& function)
{
    try {
        if constexpr (std::is_void_v<T>)
            function();
        else
            outcome.value.emplace(function());
    } catch (...) {
        outcome.error = std::current_exception();
    }
}

template<typename T>
T take(Outcome<T>& outcome)
{
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace BackgroundDetail

template<typename Function>
auto runInBackground(Function function, std::stop_token token)
    -> QCoro::Task<std::invoke_result_t<Function&>>
{
    using T = std::invoke_result_t<Function&>;
    auto outcome = std::make_shared<BackgroundDetail::Outcome<T>>();
    QFuture<void> future = QtConcurrent::run(
        [outcome, function = std::move(function)]() mutable { BackgroundDetail::fill(*outcome, function); });
    co_await awaitFuture(future, token);
    co_return BackgroundDetail::take(*outcome);
}

template<typename Function>
auto runInBackground(Function function) -> QCoro::Task<std::invoke_result_t<Function&>>
{
    return runInBackground(std::move(function), std::stop_token());
}

template<typename Function>
auto runOnWorker(SerialWorker& worker, Function function) -> QCoro::Task<std::invoke_result_t<Function&>>
{
    using T = std::invoke_result_t<Function&>;
    auto outcome = std::make_shared<BackgroundDetail::Outcome<T>>();
    CancellableWait done;
    worker.post([outcome, function = std::move(function), finished = done.completer()]() mutable {
        BackgroundDetail::fill(*outcome, function);
        finished();
    });
    co_await done;
    co_return BackgroundDetail::take(*outcome);
}
