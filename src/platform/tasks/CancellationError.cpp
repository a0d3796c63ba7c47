/*
 * Turns a stop request into an exception, and recognises that exception again once it is stored.
 */
#include "platform/tasks/CancellationError.h"

const char* CancellationError::what() const noexcept
{
    return "The operation was cancelled.";
}

void throwIfCancelled(const std::stop_token& token)
{
    if (token.stop_requested())
        throw CancellationError();
}

bool isCancellation(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined, so an empty error is answered first.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}
