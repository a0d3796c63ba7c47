#include "engines/whisper/BlasThreads.h"

#include <cblas.h>

namespace whisper {

BlasThreads::BlasThreads(int threads)
    : m_previous(openblas_get_num_threads())
{
    if (threads != m_previous)
        openblas_set_num_threads(threads);
}

BlasThreads::~BlasThreads()
{
    if (openblas_get_num_threads() != m_previous)
        openblas_set_num_threads(m_previous);
}

} // namespace whisper
