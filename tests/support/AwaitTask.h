#pragma once

// Blocking wait for a coroutine in a test, with its exception rethrown.
//
//   EXPECT_THROW(awaitTask(service.fetch(url)), DownloadServiceError);
//   const QString text = awaitTask(service.summarize(...));
//
// QCoro 0.8's QCoro::waitFor never returns when the awaited task throws, so
// tests wait through this instead. It runs the event loop until the task ends
// (or `timeoutMs` passes, which fails with std::runtime_error).

#include <QCoroTask>
#include <QTest>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace AwaitTaskDetail {

template<typename T>
struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

template<typename T>
QCoro::Task<> settle(QCoro::Task<T> task, Outcome<T>* outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

} // namespace AwaitTaskDetail

template<typename T>
T awaitTask(QCoro::Task<T>&& task, int timeoutMs = 30000)
{
    auto outcome = std::make_shared<AwaitTaskDetail::Outcome<T>>();
    AwaitTaskDetail::settle(std::move(task), outcome.get());
    if (!outcome->done && !QTest::qWaitFor([&] { return outcome->done; }, timeoutMs))
        throw std::runtime_error("the awaited task did not end in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}
