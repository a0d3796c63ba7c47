#pragma once

// Blocking wait for a coroutine in tests: runs a local event loop until
// `task` has finished, then returns its value or rethrows its exception.
//
// Usage:
//   EXPECT_EQ(waitForTask(service.fetch(url)), 42);
//   EXPECT_THROW(waitForTask(handle->join()), CancellationError);
//
// Use it instead of QCoro::waitFor: QCoro 0.8's waitFor never returns when
// the awaited task ends with an exception. Test code only.

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

template<typename T>
T waitForTask(QCoro::Task<T>& task)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    QEventLoop loop;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                value.emplace(true);
            } else {
                value.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

template<typename T>
T waitForTask(QCoro::Task<T>&& task)
{
    return waitForTask(task);
}
