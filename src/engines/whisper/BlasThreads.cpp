#include "engines/whisper/BlasThreads.h"

#include <cblas.h>

// Ends OpenBLAS's worker threads (it starts them again when more than one is
// asked for). Weak: a build of OpenBLAS without workers has none to end.
extern "C" int blas_thread_shutdown_(void) __attribute__((weak));

namespace whisper {

BlasThreads::BlasThreads(int threads)
    : m_previous(openblas_get_num_threads())
{
    if (threads != m_previous)
        openblas_set_num_threads(threads);
}

void BlasThreads::keepProcessSingleThreaded()
{
    // Before the workers end: once they have, setting a number starts them again.
    openblas_set_num_threads(1);
    if (blas_thread_shutdown_)
        blas_thread_shutdown_();
}

BlasThreads::~BlasThreads()
{
    if (openblas_get_num_threads() != m_previous)
        openblas_set_num_threads(m_previous);
}

} // namespace whisper
