/*
 * Checks that throwIfCancelled throws only after a stop request, and that isCancellation
 * recognises CancellationError inside an exception_ptr.
 */
#include "platform/tasks/CancellationError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(CancellationError, ThrowIfCancelledThrowsOnlyOnceStopIsRequested)
{
    std::stop_source source;
    EXPECT_NO_THROW(throwIfCancelled(source.get_token()));
    EXPECT_NO_THROW(throwIfCancelled(std::stop_token())); // a token nobody can cancel
    source.request_stop();
    EXPECT_THROW(throwIfCancelled(source.get_token()), CancellationError);
}

TEST(CancellationError, IsCancellationTellsItApartFromOtherErrors)
{
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(CancellationError())));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("network down"))));
    // An exception need not derive from std::exception, and a null exception_ptr must not be
    // rethrown; both simply count as no cancellation.
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(42)));
    EXPECT_FALSE(isCancellation(nullptr));
}

} // namespace
