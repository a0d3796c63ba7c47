#pragma once

// The one error that means "the task was cancelled".
//
// Usage:
//   throwIfCancelled(token);                  // between steps of a job
//   catch (const CancellationError&) { ... }  // a cancelled job ends silently
//   if (isCancellation(error)) { ... }        // for a stored std::exception_ptr
//
// Cancellation is never a service error: services let this exception pass
// through unchanged, and callers treat it as "stopped", not as "failed".

#include <exception>
#include <stop_token>

class CancellationError : public std::exception
{
public:
    const char* what() const noexcept override;
};

/// Throws CancellationError when cancellation of `token` has been requested.
void throwIfCancelled(const std::stop_token& token);

/// True when `error` holds a CancellationError.
bool isCancellation(const std::exception_ptr& error);
